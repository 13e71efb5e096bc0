#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/result.h"
#include "config/config.h"
#include "config/configurations.h"
#include "text/glob.h"

namespace quorvel {

// The ordered targets of a run: the positional paths, the --files values, the entries of
// the --files-from source ("-" for standard input: one path per line, trimmed, blank and
// "#" lines skipped), then the extra paths. Never empty: with no target at all it holds
// the absolute current directory.
Result<std::vector<std::filesystem::path>> collect_targets(
    const std::vector<std::string>& positional, const std::vector<std::string>& files,
    const std::optional<std::string>& files_from, const std::vector<std::filesystem::path>& extra);

// The include and exclude globs of a configuration, compiled.
struct FileSelection {
  GlobSet include;
  GlobSet exclude;
};

// Compiles the globs of `config`; the first invalid one gives "invalid glob {}: {}".
Result<FileSelection> compile_file_selection(const Config& config);

// Whether `check target` lints `file` under `selection`: when `target` is a regular file,
// whether `file` is that file and no exclude glob matches it as written; when it is a
// directory, whether its walk reaches `file` (see `walk_reaches`) and the path of `file`
// relative to it matches an include glob and no exclude glob. Both paths are taken
// lexically, the way discovery forms the paths it lints.
bool would_lint(const std::filesystem::path& target, const std::filesystem::path& file,
                const FileSelection& selection, const FileSystem& file_system = real_file_system());

// A file to lint, and the configuration it is linted under.
struct DiscoveredFile {
  std::filesystem::path path;
  std::size_t configuration = 0;  // its index in `Configurations::all()`
};

// The files to lint, without duplicates, each under the configuration that `configurations`
// gives its folder: each target that is a regular file unless an exclude glob matches it,
// and the files found by walking each directory target that match an include glob and no
// exclude glob. The globs see a walked file's path relative to the target and a named file's
// path as written, or, where the configuration says so, the file's path relative to the
// configuration's folder. Targets that are not there are skipped silently; one that may be
// there but cannot be looked at is taken as a named file, so that reading it reports it.
// Every look at the tree goes through `file_system`.
Result<std::vector<DiscoveredFile>> discover_files(
    const std::vector<std::filesystem::path>& targets, Configurations& configurations,
    const FileSystem& file_system = real_file_system());

}  // namespace quorvel

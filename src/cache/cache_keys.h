#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/file_system.h"
#include "cache/content_hash.h"
#include "config/config.h"

namespace quorvel {

// What identifies the build of the running program to its cache: the version, the
// tree-sitter packages it was built from, and its linker's build ID (or, when it has none, the
// status of the program's file), so that a cache written by any other build is not read.
std::string build_identity();

// The digest of every value of `config` that linting a file reads: which rules run, whether
// directives are judged, and every setting of every rule, each rule's read through its rows,
// so that a setting added to a rule is covered by adding its row.
Hash128 settings_key(const Config& config);

// The members of Config that `settings_key` covers.
inline constexpr std::string_view kConfigFieldsInKey[] = {"disabled_rules", "enabled_rules",
                                                          "report_directives", "settings"};

// The members of Config that `settings_key` leaves out, and why the findings the cache keeps
// do not depend on them.
inline constexpr std::pair<std::string_view, std::string_view> kConfigFieldsLeftOut[] = {
    {"include", "chooses the files, before any is linted"},
    {"exclude", "chooses the files, before any is linted"},
    {"globs_relative_to", "chooses the files, before any is linted"},
    {"per_file_ignores", "applied to cached and fresh findings alike, after the cache"},
    {"baseline", "applied to cached and fresh findings alike, after the scan"},
    {"cache_dir", "says where the cache is"},
    {"extend_rules", "switches its families' rules on through enabled_rules, which is keyed"},
    {"file", "places the per_file_ignores globs, applied after the cache"},
    {"warnings", "about the configuration's text, printed whether or not files are linted"},
};

// What the cache compares of a file's status to tell that its content is unchanged.
struct FileKey {
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;

  bool operator==(const FileKey&) const = default;
};

FileKey file_key(const FileStatus& status);

}  // namespace quorvel

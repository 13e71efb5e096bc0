/*
 * Works out which files a run lints and which configuration governs each of them.
 * `collect_targets` gathers the targets; `discover_files` then takes a regular file as named,
 * subject to the exclude globs alone, and walks other targets, where a file must also match an
 * include glob. Configurations are passed around as indices into `Configurations`, and the
 * compiled globs are kept in a list with the same indices. `would_lint` answers for a single
 * target and file without listing the tree.
 */
#include "discovery/discover.h"

#include <cerrno>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "discovery/directory_walk.h"
#include "discovery/path_order.h"
#include "text/glob.h"
#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

// The targets listed in --files-from text.
Result<std::vector<std::filesystem::path>> parse_target_list(std::string_view text) {
  // Checked on the whole text before a line is taken, so one bad byte rejects the list instead of
  // yielding part of it.
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  std::vector<std::filesystem::path> targets;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trim(text.substr(0, end));
    // The last line may lack its newline: for "a\nb" the second pass has `end` 1 with one byte
    // left, so `end + 1` is capped, as removing more than the view holds is undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.starts_with('#')) continue;
    targets.emplace_back(line);
  }
  return targets;
}

Result<std::vector<std::filesystem::path>> read_target_list(const std::string& source) {
  const bool from_stdin = source == "-";
  const std::string context = from_stdin ? "reading --files-from stdin" : "reading --files-from";
  const LineLimit limit{.max_bytes = kMaxListPath};
  Result<std::string> text = from_stdin ? read_standard_input(limit) : read_any_file(source, limit);
  if (!text) return with_context(context, std::move(text.error()));
  Result<std::vector<std::filesystem::path>> targets = parse_target_list(*text);
  if (!targets) return with_context(context, std::move(targets.error()));
  return targets;
}

// Whether a file named as a target is linted, by the path its globs see: no exclude glob
// matches it.
bool selects_named_file(const FileSelection& selection, std::string_view shown) {
  return !matches_any(selection.exclude, shown);
}

// Whether a file found by walking a directory target is linted, by its path below the target.
bool selects_walked_file(const FileSelection& selection, std::string_view relative) {
  return !matches_any(selection.exclude, relative) && matches_any(selection.include, relative);
}

}  // namespace

Result<FileSelection> compile_file_selection(const Config& config) {
  Result<GlobSet> include = compile_glob_set(config.include);
  if (!include) return std::unexpected(std::move(include.error()));
  Result<GlobSet> exclude = compile_glob_set(config.exclude);
  if (!exclude) return std::unexpected(std::move(exclude.error()));
  return FileSelection{std::move(*include), std::move(*exclude)};
}

// The kind of `target` picks the rule: a regular file must equal `file` once both are lexically
// normalised, while for other targets `file` has to be reachable below it. A target whose status
// cannot be read gives false.
bool would_lint(const std::filesystem::path& target, const std::filesystem::path& file,
                const FileSelection& selection, const FileSystem& file_system) {
  if (target.native().contains('\0') || file.native().contains('\0')) return false;
  const SystemResult<FileStatus> status = file_system.status(target, Links::Follow);
  if (!status) return false;
  if (status->kind == FileKind::Regular) {
    return paths_equal(target.lexically_normal(), file.lexically_normal()) &&
           selects_named_file(selection, target.native());
  }
  // For the target `src`, `src/a/b.py` becomes `a/b.py`. A file outside it gives a path starting
  // with `..`, and the target itself gives `.`; `walk_reaches` refuses both, as it does an empty
  // path.
  const std::filesystem::path relative =
      file.lexically_normal().lexically_relative(target.lexically_normal());
  const std::string shown = relative.generic_string();
  return walk_reaches(target, shown, file_system) && selects_walked_file(selection, shown);
}

Result<std::vector<std::filesystem::path>> collect_targets(
    const std::vector<std::string>& positional, const std::vector<std::string>& files,
    const std::optional<std::string>& files_from, const std::vector<std::filesystem::path>& extra) {
  std::vector<std::filesystem::path> targets(positional.begin(), positional.end());
  targets.insert(targets.end(), files.begin(), files.end());
  if (files_from) {
    Result<std::vector<std::filesystem::path>> listed = read_target_list(*files_from);
    if (!listed) return std::unexpected(std::move(listed.error()));
    targets.insert(targets.end(), std::make_move_iterator(listed->begin()),
                   std::make_move_iterator(listed->end()));
  }
  targets.insert(targets.end(), extra.begin(), extra.end());
  // Also the case when the --files-from list holds only blank lines and comments and nothing else
  // was named.
  if (targets.empty()) {
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return with_context("getting current directory", Error{{error.message()}});
    targets.push_back(std::move(current));
  }
  return targets;
}

Result<std::vector<DiscoveredFile>> discover_files(
    const std::vector<std::filesystem::path>& targets, Configurations& configurations,
    const FileSystem& file_system) {
  // The globs of each configuration, compiled when it is first needed.
  std::vector<std::optional<FileSelection>> selections;
  const auto configuration_of = [&](const std::filesystem::path& dir) -> Result<std::size_t> {
    Result<std::size_t> index = configurations.for_directory(dir);
    if (!index) return with_context("loading configuration", std::move(index.error()));
    // The index can lie past the end, because `configurations` grows as directories are looked up;
    // the slots added stay empty until their configuration is asked for.
    if (*index >= selections.size()) selections.resize(*index + 1);
    if (!selections[*index]) {
      Result<FileSelection> compiled = compile_file_selection(configurations.all()[*index]);
      if (!compiled) return std::unexpected(std::move(compiled.error()));
      selections[*index] = std::move(*compiled);
    }
    return index;
  };
  // The path the globs of a configuration see: as the walk of `target` or the command line
  // gives it, or relative to the configuration's folder.
  const auto matched_path = [&](std::size_t index, const std::filesystem::path& file,
                                std::string given) {
    // A later lookup may add a configuration and move the list, so callers pass an index and this
    // reference lives only for the call.
    const Config& config = configurations.all()[index];
    if (config.globs_relative_to == GlobBase::Target || config.file.empty()) return given;
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::absolute(config.file, error).lexically_normal().parent_path();
    const std::filesystem::path absolute =
        std::filesystem::absolute(file, error).lexically_normal();
    const std::filesystem::path relative = absolute.lexically_relative(folder);
    // With the configuration in `/p`, `/p/src/a.py` is matched as `src/a.py`, while `/q/a.py`
    // would come out as `../q/a.py` and is matched by its absolute path instead.
    return relative.empty() || *relative.begin() == ".." ? absolute.generic_string()
                                                         : relative.generic_string();
  };

  std::vector<DiscoveredFile> files;
  // Positions in `files`, compared as the paths there, so that no path is stored twice.
  const auto hash = [&](std::size_t i) { return PathHash{}(files[i].path); };
  const auto equal = [&](std::size_t a, std::size_t b) {
    return paths_equal(files[a].path, files[b].path);
  };
  std::unordered_set<std::size_t, decltype(hash), decltype(equal)> seen(0, hash, equal);
  const auto add = [&](std::filesystem::path path, std::size_t configuration) {
    files.push_back({std::move(path), configuration});
    // The path has to be in `files` before the insert, as the set hashes it through its position.
    // On a duplicate the set keeps the earlier position and the new entry is dropped, so the
    // configuration first paired with a path stands.
    if (!seen.insert(files.size() - 1).second) files.pop_back();
  };
  // An excluded file is not an error: the result is true whether or not the file was added, and a
  // failure comes only from loading the configuration or compiling its globs.
  const auto add_named = [&](const std::filesystem::path& target) -> Result<bool> {
    Result<std::size_t> index = configuration_of(config_start_path(target));
    if (!index) return std::unexpected(std::move(index.error()));
    if (selects_named_file(*selections[*index], matched_path(*index, target, target.native()))) {
      add(target, *index);
    }
    return true;
  };
  for (const std::filesystem::path& target : targets) {
    // The system would look up only the part before a NUL byte: no path holds one.
    if (target.native().contains('\0')) continue;
    const SystemResult<FileStatus> status = file_system.status(target, Links::Follow);
    if (!status) {
      // A file that may exist but cannot be looked at goes on to be reported as not linted,
      // instead of passing for one that is not there.
      if (status.error() == EACCES) {
        if (Result<bool> added = add_named(target); !added) {
          return std::unexpected(std::move(added.error()));
        }
      }
      continue;
    }
    if (status->kind == FileKind::Regular) {
      if (Result<bool> added = add_named(target); !added) {
        return std::unexpected(std::move(added.error()));
      }
      continue;
    }
    // Looked up for its failure: a bad configuration at the target ends the run before the walk
    // starts, even if the walk would find no file.
    if (Result<std::size_t> index = configuration_of(target); !index) {
      return std::unexpected(std::move(index.error()));
    }
    Result<std::vector<std::string>> found = walk_files(target, file_system);
    if (!found) return with_context("walking " + target.string(), std::move(found.error()));
    for (const std::string& relative : *found) {
      const std::size_t slash = relative.rfind('/');
      const std::filesystem::path file = target / relative;
      // `a/b/c.py` has its last slash at 3, so its folder is `a/b` below the target; `c.py` has
      // none and uses the target as it stands, since joining an empty path would add a trailing
      // separator. The lookup is made per file because a nested folder may hold its own
      // configuration.
      Result<std::size_t> index = configuration_of(
          slash == std::string::npos ? target : target / relative.substr(0, slash));
      if (!index) return std::unexpected(std::move(index.error()));
      if (selects_walked_file(*selections[*index], matched_path(*index, file, relative))) {
        add(file, *index);
      }
    }
  }
  return files;
}

}  // namespace quorvel

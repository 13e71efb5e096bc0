#include "discovery/discover.h"

#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "discovery/directory_walk.h"
#include "discovery/glob.h"
#include "discovery/path_order.h"
#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

// The targets listed in --files-from text.
Result<std::vector<std::filesystem::path>> parse_target_list(std::string_view text) {
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  std::vector<std::filesystem::path> targets;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trim(text.substr(0, end));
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

}  // namespace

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
  if (targets.empty()) {
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return with_context("getting current directory", Error{{error.message()}});
    targets.push_back(std::move(current));
  }
  return targets;
}

Result<std::vector<std::filesystem::path>> discover_files(
    const std::vector<std::filesystem::path>& targets, const Config& config) {
  Result<GlobSet> include = compile_glob_set(config.include);
  if (!include) return std::unexpected(std::move(include.error()));
  Result<GlobSet> exclude = compile_glob_set(config.exclude);
  if (!exclude) return std::unexpected(std::move(exclude.error()));

  std::vector<std::filesystem::path> files;
  // Positions in `files`, compared as the paths there, so that no path is stored twice.
  const auto hash = [&](std::size_t i) { return PathHash{}(files[i]); };
  const auto equal = [&](std::size_t a, std::size_t b) { return paths_equal(files[a], files[b]); };
  std::unordered_set<std::size_t, decltype(hash), decltype(equal)> seen(0, hash, equal);
  const auto add = [&](std::filesystem::path path) {
    files.push_back(std::move(path));
    if (!seen.insert(files.size() - 1).second) files.pop_back();
  };
  for (const std::filesystem::path& target : targets) {
    // The system would look up only the part before a NUL byte: no path holds one.
    if (target.native().contains('\0')) continue;
    struct stat status;
    if (::stat(target.c_str(), &status) != 0) {
      // A file that may exist but cannot be looked at goes on to be reported as not linted,
      // instead of passing for one that is not there.
      if (errno == EACCES && !matches_any(*exclude, target.native())) add(target);
      continue;
    }
    if (S_ISREG(status.st_mode)) {
      if (!matches_any(*exclude, target.native())) add(target);
      continue;
    }
    Result<std::vector<std::string>> found = walk_files(target);
    if (!found) return with_context("walking " + target.string(), std::move(found.error()));
    for (const std::string& relative : *found) {
      if (matches_any(*exclude, relative) || !matches_any(*include, relative)) continue;
      add(target / relative);
    }
  }
  return files;
}

}  // namespace quorvel

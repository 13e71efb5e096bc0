/*
 * Turns the targets of a run into the files to lint in two steps: `collect_targets` joins the
 * sources, and `discover_files` looks the targets up and keeps the first occurrence of a path.
 * Target order is preserved throughout. A target that exists but is not a regular file ends the
 * second step with an error, and the files gathered until then are not returned.
 */
#include "discover.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "path_order.h"

namespace quorvel {

Result<std::vector<std::filesystem::path>> collect_targets(
    const std::vector<std::string>& positional, const std::vector<std::string>& files,
    const std::vector<std::filesystem::path>& extra) {
  std::vector<std::filesystem::path> targets(positional.begin(), positional.end());
  targets.insert(targets.end(), files.begin(), files.end());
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
    const std::vector<std::filesystem::path>& targets, const Config&) {
  std::vector<std::filesystem::path> files;
  std::unordered_set<std::filesystem::path, PathHash, PathEqual> seen;
  for (const std::filesystem::path& target : targets) {
    struct stat status;
    // `stat` follows symbolic links, so a link to a regular file is kept, under the link's own
    // path.
    if (::stat(target.c_str(), &status) != 0) continue;
    if (!S_ISREG(status.st_mode)) {
      return fail("walking " + target.string() + ": directory targets are not supported yet");
    }
    if (seen.insert(target).second) files.push_back(target);
  }
  return files;
}

}  // namespace quorvel

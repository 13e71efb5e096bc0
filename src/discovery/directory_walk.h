#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace quorvel {

// The regular files below `root`, as "/"-separated paths relative to it, in the order the
// file system lists them. Hidden entries are skipped (except `root` itself), symbolic
// links are not followed, and ignore files are honoured: .ignore files everywhere, and
// inside a git or jj repository also .gitignore files, the repository's info/exclude and
// the user's global excludes file, including those of `root`'s parent directories.
// A `root` that is not a directory yields nothing. The error describes the first entry
// that could not be read.
Result<std::vector<std::string>> walk_files(const std::filesystem::path& root);

}  // namespace quorvel

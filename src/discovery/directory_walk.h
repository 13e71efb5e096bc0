#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"
#include "base/result.h"

namespace quorvel {

// The regular files below `root`, as "/"-separated paths relative to it, in the order the
// file system lists them. Hidden entries are skipped (except `root` itself), symbolic
// links are not followed, and ignore files are honoured: .ignore files everywhere, and
// inside a git or jj repository also .gitignore files, the repository's info/exclude and
// the user's global excludes file, including those of `root`'s parent directories.
// A `root` that is not a directory yields nothing. The error describes the first entry
// that could not be read. Every look at the tree goes through `file_system`.
Result<std::vector<std::string>> walk_files(const std::filesystem::path& root,
                                            const FileSystem& file_system = real_file_system());

// Whether `walk_files(root)` lists `relative`, a "/"-separated path below the directory
// `root`, by the same rules: no component is hidden, no directory on the way is a symbolic
// link or anything else but a directory, the file itself is none but a regular file, and no
// ignore file in force ignores the file or a directory above it. Components not on disk
// count as what their place makes them (a directory on the way, a regular file at the end),
// so that a file not yet saved is answered for as it will be.
bool walk_reaches(const std::filesystem::path& root, std::string_view relative,
                  const FileSystem& file_system = real_file_system());

}  // namespace quorvel

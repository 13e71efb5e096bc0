#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace quorvel {

// Whether `path` names a regular file, following symbolic links.
bool is_regular_file(const std::filesystem::path& path);

// Whether `path` names a directory, following symbolic links.
bool is_directory(const std::filesystem::path& path);

// A directory and the directories above it, taken lexically: each has the last component of
// the one before taken off, down to the root or, for a relative path, to the current
// directory, named by the empty path. Repeated separators and "." components are dropped.
// The nearest of them for which `found` holds is returned; none when the walk passes the top
// or a directory for which `stop` holds (after trying that one).
using DirectoryTest = std::function<bool(const std::filesystem::path& dir)>;
std::optional<std::filesystem::path> find_upward(const std::filesystem::path& start,
                                                 const DirectoryTest& stop,
                                                 const DirectoryTest& found);

}  // namespace quorvel

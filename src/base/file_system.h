#pragma once

#include <filesystem>

namespace quorvel {

// Whether `path` names a regular file, following symbolic links.
bool is_regular_file(const std::filesystem::path& path);

// Whether `path` names a directory, following symbolic links.
bool is_directory(const std::filesystem::path& path);

}  // namespace quorvel

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

// The whole content of a regular file; none when it cannot be opened or read, or is not a
// regular file. Opened without blocking, so a FIFO or device in its place cannot hang the caller.
std::optional<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace quorvel

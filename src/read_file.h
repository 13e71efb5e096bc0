#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace quorvel {

// The whole content of the regular file at `path`, symbolic links followed. The file is
// opened without blocking, so a FIFO or device is refused instead of waited on. The error
// is the operating system's description of the problem.
Result<std::string> read_regular_file(const std::filesystem::path& path);

// The whole content of the file at `path` whatever its kind, so that a pipe (such as a
// shell's process substitution) is read to its end.
Result<std::string> read_any_file(const std::filesystem::path& path);

// Everything left on standard input.
Result<std::string> read_standard_input();

}  // namespace quorvel

#pragma once

#include <filesystem>
#include <string>

#include "result.h"

namespace quorvel {

// The whole content of the regular file at `path`, symbolic links followed. The file is
// opened without blocking, so a FIFO or device is refused instead of waited on. The error
// is the operating system's description of the problem, its errno kept in the error; a
// content too large for memory is ENOMEM.
Result<std::string> read_regular_file(const std::filesystem::path& path);

// The whole content of the file at `path` whatever its kind, so that a pipe (such as a
// shell's process substitution) is read to its end. A list of lines: reading stops with
// an error naming the line at the first line longer than `kMaxListLine` bytes.
Result<std::string> read_any_file(const std::filesystem::path& path);

// Everything left on standard input, a list of lines as for `read_any_file`.
Result<std::string> read_standard_input();

// The longest line of a list of paths: longer than any path the system accepts.
inline constexpr std::size_t kMaxListLine = 64 * 1024;

// Whether `error` is a failure of the process rather than of the file it was reading (too
// many open files, out of memory, an I/O error, an interrupted call): the file may be
// perfectly readable, so nothing can be concluded from it.
bool is_process_failure(const Error& error);

}  // namespace quorvel

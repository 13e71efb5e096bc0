#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/file_system.h"
#include "base/result.h"

namespace quorvel {

// The whole content of the regular file at `path`, symbolic links followed. The file is
// opened without blocking, so a FIFO or device is refused instead of waited on. The error
// is the operating system's description of the problem, its errno kept in the error; a
// content too large for memory is ENOMEM.
Result<std::string> read_regular_file(const std::filesystem::path& path);

// A regular file's content, with what the descriptor it was read through told of the file.
struct FileRead {
  std::string content;
  FileStatus opened;  // when it was opened
  // Whether the file's status once it had been read differs from `opened`: the content may
  // then be neither what the file held before nor what it holds after.
  bool changed_while_read = false;
};

// The content of the regular file at `path` as `read_regular_file` reads it, and its status
// before and after, failing as that does.
Result<FileRead> read_regular_file_and_status(const std::filesystem::path& path);

// The content of the regular file at `path` as `read_regular_file` reads it, with room for
// at least `padding` more bytes in the string's storage after it, for parsers that read past
// the end of their input in whole blocks. The bytes are read into memory of the process, so
// the file may be truncated or rewritten meanwhile without the text changing under its
// reader. EFBIG for a file over `max_size` bytes, refused before any of it is read, or that
// grows past `max_size` while it is read.
Result<std::string> read_padded_file(const std::filesystem::path& path, std::size_t padding,
                                     std::size_t max_size);

// How long a line of a list may be: the bytes of each line before its first `field_end`
// (all of it when that is NUL) may number at most `max_bytes`, unless that is 0.
struct LineLimit {
  std::size_t max_bytes = 0;
  char field_end = '\0';
  // Whether every line must be valid UTF-8: the first line that is not ends the read, so
  // that a stream of random bytes is refused at once rather than read to the end.
  bool utf8 = false;
};

// The longest path a list may name: longer than any path the system accepts, so that an
// endless line is refused as it is read rather than read forever.
inline constexpr std::size_t kMaxListPath = 64 * 1024;

// The whole content of the file at `path` whatever its kind, so that a pipe (such as a
// shell's process substitution) is read to its end. Reading stops with an error naming the
// line at the first line that breaks `limit`.
Result<std::string> read_any_file(const std::filesystem::path& path, const LineLimit& limit = {});

// Everything left on standard input, with `limit` as for `read_any_file`.
Result<std::string> read_standard_input(const LineLimit& limit = {});

// Whether `error` is a failure of the process rather than of the file it was reading (too
// many open files, out of memory, an I/O error, an interrupted call): the file may be
// perfectly readable, so nothing can be concluded from it.
bool is_process_failure(const Error& error);

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace quorvel {

// The whole content of the regular file at `path`, symbolic links followed. The file is
// opened without blocking, so a FIFO or device is refused instead of waited on. The error
// is the operating system's description of the problem, its errno kept in the error; a
// content too large for memory is ENOMEM.
Result<std::string> read_regular_file(const std::filesystem::path& path);

// A regular file's bytes mapped read-only, followed by zero bytes that belong to the
// mapping, for readers that look past the end of their input in whole blocks. Mapping costs
// neither a copy nor fresh memory for the content, which reading a large file into memory
// does. Like any mapping, it assumes that the file is not truncated while it is mapped.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(void* start, std::size_t mapped, std::size_t size)
      : start_(start), mapped_(mapped), size_(size) {}
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view text() const { return {static_cast<const char*>(start_), size_}; }
  // The bytes readable from the start: the content and the zero bytes after it.
  std::size_t capacity() const { return mapped_; }

 private:
  void* start_ = nullptr;
  std::size_t mapped_ = 0;
  std::size_t size_ = 0;
};

// The regular file at `path` mapped with at least `padding` zero bytes after its content;
// errors as for `read_regular_file`, and EFBIG for a file over `max_size` bytes, which is
// refused before any of it is read.
Result<MappedFile> map_regular_file(const std::filesystem::path& path, std::size_t padding,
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

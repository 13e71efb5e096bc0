#include "text/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/file_system.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::unexpected<Error> os_error(int code) {
  Error error{{std::strerror(code)}};
  error.system_error = code;
  return std::unexpected(std::move(error));
}

// Grows `text` to `size` bytes without writing them, since a read fills them: zeroing a
// large file's bytes first costs about as much as reading them.
void make_room(std::string& text, std::size_t size) {
  text.resize_and_overwrite(size, [](char*, std::size_t count) { return count; });
}

// Reads `fd` to its end, starting with room for `expected` bytes; with a limit, fails at the
// first line whose measured part is longer than it, and with EFBIG past `max_size` bytes.
Result<std::string> read_to_end(int fd, std::size_t expected, const LineLimit& limit = {},
                                std::size_t max_size = SIZE_MAX) {
  try {
    // One byte more than expected, so that the read that meets the end finds room without
    // the whole content being moved to a larger block.
    std::string content;
    make_room(content, expected + 1);
    std::size_t filled = 0;
    std::size_t line_start = 0;  // where the line being read began
    std::size_t line_number = 1;
    for (;;) {
      if (filled == content.size()) {
        make_room(content, std::max<std::size_t>(content.size() * 2, 4096));
      }
      const ssize_t count = ::read(fd, content.data() + filled, content.size() - filled);
      if (count < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      if (count == 0) break;
      const std::size_t end = filled + static_cast<std::size_t>(count);
      if (end > max_size) return os_error(EFBIG);
      if (limit.max_bytes != 0) {
        const std::string_view read_so_far(content.data(), end);
        // The bytes of the line being read up to `stop` (a line feed or the end so far)
        // that the limit counts.
        const auto measured = [&](std::size_t stop) {
          if (limit.field_end == '\0') return stop - line_start;
          return std::min(stop, read_so_far.substr(0, stop).find(limit.field_end, line_start)) -
                 line_start;
        };
        // Only the new bytes are searched for line feeds, so a long line costs no rescans.
        std::size_t line_end = end;
        for (std::size_t feed = read_so_far.find('\n', filled); feed != std::string_view::npos;
             feed = read_so_far.find('\n', feed + 1)) {
          if (measured(feed) > limit.max_bytes) {
            line_end = feed;
            break;
          }
          if (limit.utf8 && !is_valid_utf8(read_so_far.substr(line_start, feed - line_start))) {
            return fail("line " + std::to_string(line_number) + " is not valid UTF-8");
          }
          line_start = feed + 1;
          ++line_number;
        }
        if (measured(line_end) > limit.max_bytes) {
          return fail(
              "line " + std::to_string(line_number) +
              (limit.field_end == '\0' ? " is longer than " : " names a path longer than ") +
              std::to_string(limit.max_bytes) + " bytes");
        }
      }
      filled = end;
    }
    content.resize(filled);
    return content;
  } catch (const std::bad_alloc&) {
    return os_error(ENOMEM);
  }
}

// Opens `path` for reading without blocking, so that a FIFO or device is never waited on.
FileDescriptor open_without_blocking(const std::filesystem::path& path) {
  return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// The status of the open file `fd`, which must be a regular file.
Result<FileStatus> regular_file_status(int fd) {
  if (fd < 0) return os_error(errno);
  const SystemResult<FileStatus> status = open_file_status(fd);
  if (!status) return os_error(status.error());
  if (status->kind == FileKind::Directory) return os_error(EISDIR);
  if (status->kind != FileKind::Regular) return fail("not a regular file");
  return *status;
}

// The size of the open file `fd`, which must be a regular file.
Result<std::size_t> regular_file_size(int fd) {
  const Result<FileStatus> status = regular_file_status(fd);
  if (!status) return std::unexpected(status.error());
  return static_cast<std::size_t>(status->size);
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  const FileDescriptor file = open_without_blocking(path);
  const Result<std::size_t> size = regular_file_size(file.get());
  if (!size) return std::unexpected(size.error());
  return read_to_end(file.get(), *size);
}

Result<FileRead> read_regular_file_and_status(const std::filesystem::path& path) {
  const FileDescriptor file = open_without_blocking(path);
  const Result<FileStatus> opened = regular_file_status(file.get());
  if (!opened) return std::unexpected(opened.error());
  Result<std::string> content = read_to_end(file.get(), static_cast<std::size_t>(opened->size));
  if (!content) return std::unexpected(std::move(content.error()));
  const SystemResult<FileStatus> read = open_file_status(file.get());
  return FileRead{.content = std::move(*content),
                  .opened = *opened,
                  .changed_while_read = !read || *read != *opened};
}

Result<std::string> read_padded_file(const std::filesystem::path& path, std::size_t padding,
                                     std::size_t max_size) {
  const FileDescriptor file = open_without_blocking(path);
  const Result<std::size_t> size = regular_file_size(file.get());
  if (!size) return std::unexpected(size.error());
  if (*size > max_size) return os_error(EFBIG);
  Result<std::string> content = read_to_end(file.get(), *size + padding, {}, max_size);
  if (!content) return content;
  // Only a file that grew while it was read can have filled the room meant for the padding.
  try {
    if (content->capacity() < content->size() + padding)
      content->reserve(content->size() + padding);
  } catch (const std::bad_alloc&) {
    return os_error(ENOMEM);
  }
  return content;
}

Result<std::string> read_any_file(const std::filesystem::path& path, const LineLimit& limit) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return os_error(errno);
  return read_to_end(file.get(), 0, limit);
}

Result<std::string> read_standard_input(const LineLimit& limit) {
  return read_to_end(STDIN_FILENO, 0, limit);
}

bool is_process_failure(const Error& error) {
  switch (error.system_error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EIO:
    case EINTR:
    case EAGAIN:
      return true;
    default:
      return false;
  }
}

}  // namespace quorvel

/*
 * Reads a whole file or standard input into one string through POSIX descriptors. Each entry point
 * hands its descriptor to one shared loop that reads to end of input. A failed open, stat or read
 * is returned as an error described from `errno`, and an opened file is closed on every return
 * path.
 */
#include "read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

std::unexpected<Error> os_error(int code) { return fail(std::strerror(code)); }

// Reads `fd` to its end, starting with room for `expected` bytes.
Result<std::string> read_to_end(int fd, std::size_t expected) {
  std::string content(expected, '\0');
  std::size_t filled = 0;
  for (;;) {
    // Grow before reading: a request for zero bytes would return 0 and pass for end of file. From
    // `expected` 0 the buffer runs 4096, 8192, 16384.
    if (filled == content.size()) content.resize(std::max<std::size_t>(content.size() * 2, 4096));
    const ssize_t count = ::read(fd, content.data() + filled, content.size() - filled);
    if (count < 0) {
      // A signal arrived before any byte was transferred, so retrying loses nothing.
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  content.resize(filled);
  return content;
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return os_error(errno);
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return os_error(errno);
  if (S_ISDIR(status.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(status.st_mode)) return fail("not a regular file");
  // The size is a starting guess; the loop still finds the real end if the file changes meanwhile.
  return read_to_end(file.get(), static_cast<std::size_t>(status.st_size));
}

Result<std::string> read_any_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for its writer.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return os_error(errno);
  return read_to_end(file.get(), 0);
}

Result<std::string> read_standard_input() { return read_to_end(STDIN_FILENO, 0); }

}  // namespace quorvel

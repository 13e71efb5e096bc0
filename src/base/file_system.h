#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// The kind of entry a path names.
enum class FileKind { Regular, Directory, Other };

// Whether a look at a path follows a symbolic link that the path itself names.
enum class Links { Follow, NoFollow };

// What one look at an entry tells.
struct FileStatus {
  FileKind kind = FileKind::Other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // since the epoch
  std::int64_t changed_ns = 0;   // when the entry's metadata last changed, since the epoch
  std::uint32_t mode = 0;        // its type and permission bits, as the system gives them

  bool operator==(const FileStatus&) const = default;
};

// An entry of a directory, its kind taken without following a symbolic link.
struct ListedEntry {
  std::string name;
  FileKind kind = FileKind::Other;
};

// What was asked for, or the errno value that says why it could not be had.
template <class T>
using SystemResult = std::expected<T, int>;

// The looks at entries that every stage makes through this module: the operating system's,
// or, where a stage takes one (the walk, discovery), a test's stand-in that makes faults a
// real tree shows only to some users.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The entry at `path`.
  virtual SystemResult<FileStatus> status(const std::filesystem::path& path, Links links) const = 0;

  // The entries of the directory `dir` but "." and "..", in the order the system lists them.
  virtual SystemResult<std::vector<ListedEntry>> list_directory(
      const std::filesystem::path& dir) const = 0;
};

// The operating system's file system.
const FileSystem& real_file_system();

// The entry that the open file descriptor `fd` refers to, as the operating system tells it.
// Reading a file asks this of the file it opened, not of its path, which may name another by
// then.
SystemResult<FileStatus> open_file_status(int fd);

// Whether `path` names a regular file, following symbolic links.
bool is_regular_file(const std::filesystem::path& path,
                     const FileSystem& file_system = real_file_system());

// Whether `path` names a directory, following symbolic links.
bool is_directory(const std::filesystem::path& path,
                  const FileSystem& file_system = real_file_system());

// Whether there is an entry at `path`, itself and not what it links to: a dangling link
// exists.
bool exists_without_following(const std::filesystem::path& path,
                              const FileSystem& file_system = real_file_system());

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

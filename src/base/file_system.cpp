/*
 * Looks up entries through POSIX calls and hands back the errno value when a status call or a
 * listing fails. A status taken by path and one taken from an open descriptor pass through the
 * same conversion, so the two can be compared field by field. The yes/no helpers ask whichever
 * FileSystem they are given and turn a failed look into false. The upward search makes no system
 * call itself: it only builds paths from text and leaves the looking to its two callbacks.
 */
#include "base/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_components.h"

namespace quorvel {
namespace {

FileKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  return FileKind::Other;
}

// Widened before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
// 2'000'000'005.
std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStatus status_of(const struct stat& status) {
  return FileStatus{
      .kind = kind_of_mode(status.st_mode),
      .device = static_cast<std::uint64_t>(status.st_dev),
      .inode = static_cast<std::uint64_t>(status.st_ino),
      .size = static_cast<std::int64_t>(status.st_size),
      .modified_ns = nanoseconds(status.st_mtim),
      .changed_ns = nanoseconds(status.st_ctim),
      .mode = static_cast<std::uint32_t>(status.st_mode),
  };
}

// The kind of a listed entry: from the listing itself where the file system tells it, else
// from a look at the entry.
FileKind listed_kind(DIR* stream, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return FileKind::Directory;
    case DT_REG:
      return FileKind::Regular;
    case DT_UNKNOWN:
      break;
    // A symbolic link lands here, matching what the fallback below gives for one, since that does
    // not follow links either.
    default:
      return FileKind::Other;
  }
  struct stat status;
  // Looked up relative to the open directory, so the bare entry name is enough. An entry that
  // cannot be examined is listed as Other and does not fail the whole listing.
  if (::fstatat(::dirfd(stream), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return FileKind::Other;
  }
  return kind_of_mode(status.st_mode);
}

class RealFileSystem final : public FileSystem {
 public:
  SystemResult<FileStatus> status(const std::filesystem::path& path, Links links) const override {
    struct stat status;
    const int failed =
        links == Links::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (failed != 0) return std::unexpected(errno);
    return status_of(status);
  }

  SystemResult<std::vector<ListedEntry>> list_directory(
      const std::filesystem::path& dir) const override {
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) return std::unexpected(errno);
    const std::unique_ptr<DIR, int (*)(DIR*)> owner(stream, ::closedir);
    std::vector<ListedEntry> entries;
    for (;;) {
      // A null from readdir means either the end or a failure, and only errno tells them apart. It
      // is cleared every round because listed_kind may have left a value behind.
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) {
        if (errno == 0) return entries;
        return std::unexpected(errno);
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back({std::string(name), listed_kind(stream, *entry)});
    }
  }
};

}  // namespace

const FileSystem& real_file_system() {
  static const RealFileSystem file_system;
  return file_system;
}

SystemResult<FileStatus> open_file_status(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return std::unexpected(errno);
  return status_of(status);
}

bool is_regular_file(const std::filesystem::path& path, const FileSystem& file_system) {
  const SystemResult<FileStatus> status = file_system.status(path, Links::Follow);
  return status && status->kind == FileKind::Regular;
}

bool is_directory(const std::filesystem::path& path, const FileSystem& file_system) {
  const SystemResult<FileStatus> status = file_system.status(path, Links::Follow);
  return status && status->kind == FileKind::Directory;
}

bool exists_without_following(const std::filesystem::path& path, const FileSystem& file_system) {
  return file_system.status(path, Links::NoFollow).has_value();
}

std::optional<std::filesystem::path> find_upward(const std::filesystem::path& start,
                                                 const DirectoryTest& stop,
                                                 const DirectoryTest& found) {
  std::vector<PathComponent> components;
  // The components view the text of `start`, which outlives the loop.
  PathComponents walker(start.native());
  while (std::optional<PathComponent> component = walker.next()) components.push_back(*component);
  for (;;) {
    std::string joined;
    for (const PathComponent& component : components) {
      // The root already ends in a slash and gets no second one: "/", "a", "b" join to "/a/b".
      if (!joined.empty() && !joined.ends_with('/')) joined += '/';
      joined += component.text;
    }
    const std::filesystem::path dir(std::move(joined));
    if (found(dir)) return dir;
    // A relative "a/b" is tried as "a/b", "a" and "", an absolute "/a" as "/a" and "/".
    const bool at_top = components.empty() ||
                        (components.size() == 1 && components[0].kind == PathComponent::Kind::Root);
    if (at_top || stop(dir)) return std::nullopt;
    components.pop_back();
  }
}

}  // namespace quorvel

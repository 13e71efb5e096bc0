#include "discovery/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "discovery/git_files.h"
#include "discovery/ignore.h"
#include "text/read_file.h"

namespace quorvel {
namespace {

// Where an ignore file sits relative to the walk: a walk-relative path becomes relative
// to the file's directory by dropping `strip` bytes and putting `lead` in front.
struct Location {
  std::string lead;
  std::size_t strip = 0;
};

struct IgnoreSource {
  IgnoreRules rules;
  Location location;
};

// Ignore files of one kind along the path from the walked tree up, deepest first,
// shared by all the directories below the one that added each file.
struct SourceChain {
  std::shared_ptr<const SourceChain> parent;
  IgnoreSource source;
};

// The ignore files in force in one directory.
struct Layers {
  std::shared_ptr<const SourceChain> dot_ignore;
  std::shared_ptr<const SourceChain> gitignore;
  std::shared_ptr<const std::vector<IgnoreSource>> repository;  // info/exclude, global
  bool in_repository = false;
};

struct DirectoryMarkers {
  bool git = false;
  bool jj = false;
  bool dot_ignore = false;
  bool gitignore = false;
};

std::optional<IgnoreRules> load_rules(const std::filesystem::path& path) {
  const Result<std::string> text = read_regular_file(path);
  if (!text) return std::nullopt;
  return parse_ignore_rules(*text);
}

// Reads the global excludes file once per walk, and only if a repository needs it.
class GlobalExcludes {
 public:
  const std::optional<IgnoreRules>& get() {
    if (!loaded_) {
      loaded_ = true;
      if (const std::optional<std::filesystem::path> path = global_git_excludes_path()) {
        rules_ = load_rules(*path);
      }
    }
    return rules_;
  }

 private:
  bool loaded_ = false;
  std::optional<IgnoreRules> rules_;
};

void push(std::shared_ptr<const SourceChain>& chain, const std::filesystem::path& file,
          const Location& location) {
  if (std::optional<IgnoreRules> rules = load_rules(file)) {
    chain = std::make_shared<const SourceChain>(SourceChain{chain, {std::move(*rules), location}});
  }
}

// The layers of directory `dir`, given those of its parent and what it holds.
Layers enter_directory(Layers layers, const std::filesystem::path& dir,
                       const DirectoryMarkers& markers, const Location& location,
                       GlobalExcludes& global) {
  // A repository found here replaces the files of any repository around it; only git keeps
  // an exclude file of its own, while the user's global excludes apply in every repository.
  if (markers.git || markers.jj) {
    auto repository = std::make_shared<std::vector<IgnoreSource>>();
    if (markers.git) {
      if (std::optional<IgnoreRules> rules = load_rules(repository_exclude_path(dir))) {
        repository->push_back({std::move(*rules), location});
      }
    }
    if (const std::optional<IgnoreRules>& rules = global.get()) {
      repository->push_back({*rules, location});
    }
    layers.repository = std::move(repository);
  }
  layers.in_repository = layers.in_repository || markers.git || markers.jj;
  if (markers.dot_ignore) push(layers.dot_ignore, dir / ".ignore", location);
  if (layers.in_repository && markers.gitignore) {
    push(layers.gitignore, dir / ".gitignore", location);
  }
  return layers;
}

IgnoreMatch match_source(const IgnoreSource& source, std::string_view path, bool is_directory) {
  std::string relative = source.location.lead;
  relative += path.substr(std::min(source.location.strip, path.size()));
  return match_ignore(source.rules, relative, is_directory);
}

// .ignore files outrank .gitignore files, which outrank the repository-wide files;
// within each kind the deepest file that has an opinion decides.
bool is_ignored(const Layers& layers, std::string_view path, bool is_directory) {
  for (const auto* chain : {&layers.dot_ignore, &layers.gitignore}) {
    for (const SourceChain* link = chain->get(); link != nullptr; link = link->parent.get()) {
      const IgnoreMatch match = match_source(link->source, path, is_directory);
      if (match != IgnoreMatch::None) return match == IgnoreMatch::Ignore;
    }
  }
  if (layers.repository) {
    for (const IgnoreSource& source : *layers.repository) {
      const IgnoreMatch match = match_source(source, path, is_directory);
      if (match != IgnoreMatch::None) return match == IgnoreMatch::Ignore;
    }
  }
  return false;
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

// The markers of a directory that is not listed: its ignore files are simply tried by name.
DirectoryMarkers markers_by_name(const std::filesystem::path& dir) {
  return DirectoryMarkers{
      .git = entry_exists(dir / ".git"),
      .jj = entry_exists(dir / ".jj"),
      .dot_ignore = true,
      .gitignore = true,
  };
}

// The layers in force at the walked directory from the ignore files of its ancestors.
Layers ancestor_layers(const std::filesystem::path& root, GlobalExcludes& global) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(root, error).lexically_normal();
  if (error) return {};
  if (absolute.filename().empty() && absolute != absolute.root_path()) {
    absolute = absolute.parent_path();
  }
  std::vector<std::filesystem::path> ancestors;
  for (std::filesystem::path dir = absolute; dir != dir.root_path() && dir.has_parent_path();) {
    dir = dir.parent_path();
    ancestors.push_back(dir);
  }
  Layers layers;
  for (auto dir = ancestors.rbegin(); dir != ancestors.rend(); ++dir) {
    const Location location{absolute.lexically_relative(*dir).generic_string() + "/", 0};
    layers = enter_directory(std::move(layers), *dir, markers_by_name(*dir), location, global);
  }
  return layers;
}

enum class EntryType { Directory, Regular, Other };

// The type of the entry at `path` as the walk sees it, symbolic links not followed; none
// when there is no such entry.
std::optional<EntryType> type_on_disk(const std::filesystem::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  if (S_ISDIR(status.st_mode)) return EntryType::Directory;
  if (S_ISREG(status.st_mode)) return EntryType::Regular;
  return EntryType::Other;
}

struct Entry {
  std::string name;
  EntryType type;
};

EntryType entry_type(DIR* stream, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return EntryType::Directory;
    case DT_REG:
      return EntryType::Regular;
    case DT_UNKNOWN:
      break;
    default:
      return EntryType::Other;
  }
  struct stat status;
  if (::fstatat(::dirfd(stream), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryType::Other;
  }
  if (S_ISDIR(status.st_mode)) return EntryType::Directory;
  if (S_ISREG(status.st_mode)) return EntryType::Regular;
  return EntryType::Other;
}

// The entries of `dir`; on failure `error` is set to the errno that describes it.
Result<std::vector<Entry>> list_directory(const std::filesystem::path& dir, int& error) {
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) {
    error = errno;
    return fail(dir.string() + ": " + std::strerror(error));
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> owner(stream, ::closedir);
  std::vector<Entry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno == 0) return entries;
      error = errno;
      return fail(dir.string() + ": " + std::strerror(error));
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), entry_type(stream, *entry)});
  }
}

DirectoryMarkers markers_of(const std::vector<Entry>& entries) {
  DirectoryMarkers markers;
  for (const Entry& entry : entries) {
    markers.git = markers.git || entry.name == ".git";
    markers.jj = markers.jj || entry.name == ".jj";
    markers.dot_ignore = markers.dot_ignore || entry.name == ".ignore";
    markers.gitignore = markers.gitignore || entry.name == ".gitignore";
  }
  return markers;
}

struct PendingDirectory {
  std::string path;  // relative to the root, "" for the root itself
  Layers parent_layers;
};

}  // namespace

Result<std::vector<std::string>> walk_files(const std::filesystem::path& root) {
  struct stat status;
  if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::vector<std::string>{};
  }

  GlobalExcludes global;
  std::vector<std::string> files;
  std::vector<PendingDirectory> pending{{"", ancestor_layers(root, global)}};
  while (!pending.empty()) {
    PendingDirectory dir = std::move(pending.back());
    pending.pop_back();
    const std::filesystem::path full = dir.path.empty() ? root : root / dir.path;
    int error = 0;
    Result<std::vector<Entry>> entries = list_directory(full, error);
    // A directory removed (or replaced) after it was listed is no longer part of the tree.
    if (!entries && (error == ENOENT || error == ENOTDIR)) continue;
    if (!entries) return std::unexpected(std::move(entries.error()));

    const Location location{"", dir.path.empty() ? 0 : dir.path.size() + 1};
    const Layers layers =
        enter_directory(std::move(dir.parent_layers), full, markers_of(*entries), location, global);
    for (const Entry& entry : *entries) {
      if (entry.name.starts_with('.') || entry.type == EntryType::Other) continue;
      std::string path = dir.path.empty() ? entry.name : dir.path + "/" + entry.name;
      const bool is_directory = entry.type == EntryType::Directory;
      if (is_ignored(layers, path, is_directory)) continue;
      if (is_directory) {
        pending.push_back({std::move(path), layers});
      } else {
        files.push_back(std::move(path));
      }
    }
  }
  return files;
}

bool walk_reaches(const std::filesystem::path& root, std::string_view relative) {
  struct stat status;
  if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (relative.empty()) return false;
  GlobalExcludes global;
  Layers layers = enter_directory(ancestor_layers(root, global), root, markers_by_name(root),
                                  Location{}, global);
  for (std::size_t start = 0;;) {
    const std::size_t slash = relative.find('/', start);
    const bool is_directory = slash != std::string_view::npos;
    const std::string_view name =
        relative.substr(start, is_directory ? slash - start : relative.npos);
    if (name.empty() || name == "." || name == ".." || name.starts_with('.')) return false;
    const std::string_view path = relative.substr(0, is_directory ? slash : relative.size());
    const std::filesystem::path full = root / path;
    const EntryType expected = is_directory ? EntryType::Directory : EntryType::Regular;
    if (type_on_disk(full).value_or(expected) != expected) return false;
    if (is_ignored(layers, path, is_directory)) return false;
    if (!is_directory) return true;
    layers = enter_directory(std::move(layers), full, markers_by_name(full),
                             Location{"", path.size() + 1}, global);
    start = slash + 1;
  }
}

}  // namespace quorvel

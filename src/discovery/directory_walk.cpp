#include "discovery/directory_walk.h"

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

// The markers of a directory that is not listed: its ignore files are simply tried by name.
DirectoryMarkers markers_by_name(const std::filesystem::path& dir, const FileSystem& file_system) {
  return DirectoryMarkers{
      .git = exists_without_following(dir / ".git", file_system),
      .jj = exists_without_following(dir / ".jj", file_system),
      .dot_ignore = true,
      .gitignore = true,
  };
}

// The layers in force at the walked directory from the ignore files of its ancestors.
Layers ancestor_layers(const std::filesystem::path& root, GlobalExcludes& global,
                       const FileSystem& file_system) {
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
    layers = enter_directory(std::move(layers), *dir, markers_by_name(*dir, file_system), location,
                             global);
  }
  return layers;
}

// The kind of the entry at `path` as the walk sees it, symbolic links not followed; none
// when there is no such entry.
std::optional<FileKind> kind_on_disk(const std::filesystem::path& path,
                                     const FileSystem& file_system) {
  const SystemResult<FileStatus> status = file_system.status(path, Links::NoFollow);
  if (!status) return std::nullopt;
  return status->kind;
}

DirectoryMarkers markers_of(const std::vector<ListedEntry>& entries) {
  DirectoryMarkers markers;
  for (const ListedEntry& entry : entries) {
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

Result<std::vector<std::string>> walk_files(const std::filesystem::path& root,
                                            const FileSystem& file_system) {
  if (!is_directory(root, file_system)) return std::vector<std::string>{};

  GlobalExcludes global;
  std::vector<std::string> files;
  std::vector<PendingDirectory> pending{{"", ancestor_layers(root, global, file_system)}};
  while (!pending.empty()) {
    PendingDirectory dir = std::move(pending.back());
    pending.pop_back();
    const std::filesystem::path full = dir.path.empty() ? root : root / dir.path;
    const SystemResult<std::vector<ListedEntry>> entries = file_system.list_directory(full);
    if (!entries) {
      // A directory removed (or replaced) after it was listed is no longer part of the tree.
      if (entries.error() == ENOENT || entries.error() == ENOTDIR) continue;
      return fail(full.string() + ": " + std::strerror(entries.error()));
    }

    const Location location{"", dir.path.empty() ? 0 : dir.path.size() + 1};
    const Layers layers =
        enter_directory(std::move(dir.parent_layers), full, markers_of(*entries), location, global);
    for (const ListedEntry& entry : *entries) {
      if (entry.name.starts_with('.') || entry.kind == FileKind::Other) continue;
      std::string path = dir.path.empty() ? entry.name : dir.path + "/" + entry.name;
      const bool is_directory = entry.kind == FileKind::Directory;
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

bool walk_reaches(const std::filesystem::path& root, std::string_view relative,
                  const FileSystem& file_system) {
  if (!is_directory(root, file_system) || relative.empty()) return false;
  GlobalExcludes global;
  Layers layers = enter_directory(ancestor_layers(root, global, file_system), root,
                                  markers_by_name(root, file_system), Location{}, global);
  for (std::size_t start = 0;;) {
    const std::size_t slash = relative.find('/', start);
    const bool is_directory = slash != std::string_view::npos;
    const std::string_view name =
        relative.substr(start, is_directory ? slash - start : relative.npos);
    if (name.empty() || name == "." || name == ".." || name.starts_with('.')) return false;
    const std::string_view path = relative.substr(0, is_directory ? slash : relative.size());
    const std::filesystem::path full = root / path;
    const FileKind expected = is_directory ? FileKind::Directory : FileKind::Regular;
    if (kind_on_disk(full, file_system).value_or(expected) != expected) return false;
    if (is_ignored(layers, path, is_directory)) return false;
    if (!is_directory) return true;
    layers = enter_directory(std::move(layers), full, markers_by_name(full, file_system),
                             Location{"", path.size() + 1}, global);
    start = slash + 1;
  }
}

}  // namespace quorvel

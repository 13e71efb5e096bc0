/*
 * Brings paths to one spelling so that findings and baseline entries can be compared as text.
 * Finding paths go through the file system to resolve their directories, while entry paths are
 * normalized purely as text.
 */
#include "filters/baseline_paths.h"

#include <system_error>
#include <utility>

namespace quorvel {
namespace {

// Whether `path` is relative and lexically normal: no empty, "." or inner ".." component.
bool is_normal_relative(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  bool after_name = false;
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (component.empty() || component == ".") return false;
    if (component == "..") {
      // "../a" is normal, but "a/../b" is not, as it shortens to "b".
      if (after_name) return false;
    } else {
      after_name = true;
    }
    // A path of ".." components alone names no file, so it is left to the slower route, which
    // refuses it.
    if (slash == std::string_view::npos) return after_name;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

std::filesystem::path resolved_directory(const std::filesystem::path& dir) {
  std::error_code error;
  // A bare file name has an empty parent, which stands for the current directory.
  const std::filesystem::path absolute = std::filesystem::absolute(dir.empty() ? "." : dir, error);
  if (error) return dir.lexically_normal();
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

const std::string& PathSpeller::spell(const std::filesystem::path& path) {
  if (last_path_ && path.native() == *last_path_) return last_spelling_;
  const std::filesystem::path parent = path.parent_path();
  auto [known, inserted] = directories_.try_emplace(parent.native());
  if (inserted) known->second = resolved_directory(parent);
  // Only the directory is resolved, so a file that is a symbolic link keeps its own name.
  std::filesystem::path full = known->second;
  if (path.has_filename()) full /= path.filename();
  std::filesystem::path relative = full.lexically_relative(base_);
  // No relative form exists when, say, only one path is absolute; the full path then stands in.
  last_spelling_ = (relative.empty() ? full : relative).generic_string();
  last_path_ = path.native();
  return last_spelling_;
}

std::optional<std::string_view> normal_entry_path(std::string_view path, BaselineStorage& storage) {
  if (is_normal_relative(path)) return path;
  std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
  // "src/" becomes "src", so that its last component counts as a name.
  if (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  const std::filesystem::path name = std::filesystem::path(normal).filename();
  if (name.empty() || name == "." || name == ".." || normal == "/") return std::nullopt;
  return storage.keep(std::move(normal));
}

}  // namespace quorvel

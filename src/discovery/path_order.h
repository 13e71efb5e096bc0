#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvel {

// One component of a path, as path iteration yields it: the root, a leading ".",
// "..", or a plain name. Repeated separators and inner "." components yield nothing.
struct PathComponent {
  enum class Kind { Root, CurDir, ParentDir, Normal };
  Kind kind;
  std::string_view text;

  bool operator==(const PathComponent&) const = default;
};

// Yields the components of a path one at a time, without allocating.
class PathComponents {
 public:
  explicit PathComponents(std::string_view path) : rest_(path) {}
  std::optional<PathComponent> next();

 private:
  std::string_view rest_;
  bool at_start_ = true;
};

// Compares two paths component by component, each component by its bytes
// (root before "." before ".." before names); a path that runs out first sorts first.
int compare_paths(std::string_view a, std::string_view b);

inline bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare_paths(a.native(), b.native()) < 0;
}

inline bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare_paths(a.native(), b.native()) == 0;
}

// Hash consistent with `paths_equal`.
struct PathHash {
  std::size_t operator()(const std::filesystem::path& path) const;
};

struct PathEqual {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return paths_equal(a, b);
  }
};

}  // namespace quorvel

#pragma once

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

}  // namespace quorvel

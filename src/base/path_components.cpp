/*
 * Splits a path purely by its text, consuming it from the front with each call. The components are
 * views into the caller's string, which must outlive them.
 */
#include "base/path_components.h"

#include <algorithm>

namespace quorvel {

std::optional<PathComponent> PathComponents::next() {
  using Kind = PathComponent::Kind;
  // Only the first call can yield a root or a ".": "./a/./b" gives ".", "a", "b".
  if (at_start_) {
    at_start_ = false;
    if (rest_.starts_with('/')) {
      const std::string_view root = rest_.substr(0, 1);
      rest_.remove_prefix(1);
      return PathComponent{Kind::Root, root};
    }
    if (rest_ == "." || rest_.starts_with("./")) {
      const std::string_view dot = rest_.substr(0, 1);
      // This leaves "/a" of "./a"; with at_start_ already cleared, that slash is skipped as a
      // separator and not read as a root.
      rest_.remove_prefix(1);
      return PathComponent{Kind::CurDir, dot};
    }
  }
  for (;;) {
    // Skips a whole run of slashes, so trailing ones end the iteration, and later calls keep
    // returning none.
    const std::size_t start = rest_.find_first_not_of('/');
    if (start == std::string_view::npos) {
      rest_ = {};
      return std::nullopt;
    }
    rest_.remove_prefix(start);
    const std::size_t end = std::min(rest_.find('/'), rest_.size());
    const std::string_view name = rest_.substr(0, end);
    rest_.remove_prefix(end);
    if (name == ".") continue;
    if (name == "..") return PathComponent{Kind::ParentDir, name};
    return PathComponent{Kind::Normal, name};
  }
}

}  // namespace quorvel

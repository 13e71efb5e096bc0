#include "discovery/path_order.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace quorvel {

std::optional<PathComponent> PathComponents::next() {
  using Kind = PathComponent::Kind;
  if (at_start_) {
    at_start_ = false;
    if (rest_.starts_with('/')) {
      const std::string_view root = rest_.substr(0, 1);
      rest_.remove_prefix(1);
      return PathComponent{Kind::Root, root};
    }
    if (rest_ == "." || rest_.starts_with("./")) {
      const std::string_view dot = rest_.substr(0, 1);
      rest_.remove_prefix(1);
      return PathComponent{Kind::CurDir, dot};
    }
  }
  for (;;) {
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

namespace {

int compare_bytes(std::string_view a, std::string_view b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

int compare_paths(std::string_view a, std::string_view b) {
  PathComponents left(a), right(b);
  for (;;) {
    const std::optional<PathComponent> x = left.next();
    const std::optional<PathComponent> y = right.next();
    if (!x || !y) return x ? 1 : (y ? -1 : 0);
    if (x->kind != y->kind) return x->kind < y->kind ? -1 : 1;
    if (const int c = compare_bytes(x->text, y->text); c != 0) return c;
  }
}

std::size_t PathHash::operator()(const std::filesystem::path& path) const {
  std::size_t seed = 0;
  PathComponents components(path.native());
  while (const std::optional<PathComponent> component = components.next()) {
    const std::size_t h =
        std::hash<std::string_view>{}(component->text) ^ static_cast<std::size_t>(component->kind);
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

}  // namespace quorvel

/*
 * Orders and hashes paths through the same component split, so that hash containers and sorted
 * output agree on which paths are equal.
 */
#include "discovery/path_order.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace quorvel {

namespace {

int compare_bytes(std::string_view a, std::string_view b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

// Splitting first puts `a/b` before `a-b`, because `a` is a prefix of `a-b`; plain byte order
// would reverse them, as `-` sorts below `/`.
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
    // Only the fields that `compare_paths` looks at are hashed, so equal paths hash alike.
    const std::size_t h =
        std::hash<std::string_view>{}(component->text) ^ static_cast<std::size_t>(component->kind);
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  }
  return seed;
}

}  // namespace quorvel

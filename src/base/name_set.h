#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quorvel {

// Hash for sets of names that are looked up with string views.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};

// A set of names with exact, case-sensitive membership.
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// The set of a fixed list of names.
inline NameSet name_set(std::span<const std::string_view> names) {
  NameSet set;
  for (const std::string_view name : names) set.emplace(name);
  return set;
}

// Whether `name` is one of the few `names` of a fixed list.
inline bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::ranges::find(names, name) != names.end();
}

}  // namespace quorvel

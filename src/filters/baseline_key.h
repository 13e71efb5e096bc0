#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace quorvel {

// The (path, test, code, message) a baseline counts findings by, as views into storage that
// outlives the key.
struct BaselineKey {
  std::string_view path;
  std::string_view test;
  std::string_view code;
  std::string_view message;

  bool operator==(const BaselineKey&) const = default;
};

struct BaselineKeyHash {
  std::size_t operator()(const BaselineKey& key) const {
    const std::hash<std::string_view> hash;
    std::size_t seed = hash(key.path);
    for (const std::string_view part : {key.test, key.code, key.message}) {
      seed ^= hash(part) + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/path_components.h"

namespace quorvel {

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

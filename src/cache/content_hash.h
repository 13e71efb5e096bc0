#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel {

// A 128-bit digest of some bytes: xxh3-128, which tells contents apart as well as any
// digest does for files nobody crafts against it, at a fraction of the cost of reading them.
struct Hash128 {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  bool operator==(const Hash128&) const = default;
};

// The digest of `bytes`.
Hash128 content_hash(std::string_view bytes);

// The 64-bit digest (xxh3-64) of `bytes`, for checksums.
std::uint64_t checksum(std::string_view bytes);

}  // namespace quorvel

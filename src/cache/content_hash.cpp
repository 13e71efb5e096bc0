#include "cache/content_hash.h"

// Inlined, so that the program links no xxHash library of the system.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quorvel {

Hash128 content_hash(std::string_view bytes) {
  const XXH128_hash_t digest = XXH3_128bits(bytes.data(), bytes.size());
  return Hash128{digest.low64, digest.high64};
}

std::uint64_t checksum(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

}  // namespace quorvel

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cache/cache_keys.h"
#include "cache/content_hash.h"
#include "rules/finding.h"

namespace quorvel {

// What the cache keeps of linting one file's content under one configuration: the findings
// after its own suppression directives, or why the content could not be linted.
struct CachedLint {
  std::vector<Finding> findings;  // in report order, their paths empty
  std::optional<std::string> not_linted = std::nullopt;
  bool undecodable = false;
  // Where the text first fails to parse: line and column, 1-based.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> syntax_error = std::nullopt;

  bool operator==(const CachedLint&) const = default;
};

// The cache's entry for one file.
struct CacheEntry {
  FileKey file;
  Hash128 content;   // of the bytes linted
  Hash128 settings;  // `settings_key` of the configuration they were linted under
  // The start of the run that took `file`: a file changed within the same tick of the clock as
  // it was read shows a status equal to the one taken, so an entry whose times are not older
  // than this is trusted only once its content is compared.
  std::int64_t stamped_ns = 0;
  std::int64_t seen_ns = 0;  // the start of the last run that used it
  std::string lint;          // the CachedLint, encoded

  bool operator==(const CacheEntry&) const = default;
};

// The entries of a cache, by the path of their file relative to the cache's root.
using CacheEntries = std::unordered_map<std::string, CacheEntry>;

// The entries that the bytes of a cache file hold, when it was written by the build `build`
// in this format; none for any other bytes (another build's or format's, truncated, corrupt).
CacheEntries decode_cache(std::string_view bytes, const Hash128& build);

// The bytes of a cache file holding `entries`, for the build `build`.
std::string encode_cache(const CacheEntries& entries, const Hash128& build);

// The bytes of an entry's `lint`: the findings' paths are not kept.
std::string encode_lint(const CachedLint& lint);

// The static text of the code `code` that a finding may carry, empty for a code no check
// has.
using StaticCode = std::string_view (*)(std::string_view code);

// What `encode_lint` encoded in `bytes`; none when they are no such encoding or name a code
// that `static_code` does not know.
std::optional<CachedLint> decode_lint(std::string_view bytes, StaticCode static_code);

}  // namespace quorvel

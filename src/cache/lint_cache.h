#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"
#include "base/result.h"
#include "cache/cache_file.h"
#include "cache/content_hash.h"
#include "config/config.h"

namespace quorvel {

// What one file's lint leaves for the cache: the entry it used, or a new one.
struct CacheUpdate {
  std::string key;                  // empty when the file has nothing to note
  std::optional<CacheEntry> entry;  // none when the entry read was used as it was
};

// The cache of one run: the entries read at its start, which the scan's workers share
// read-only, and a slot per file of the scan, each filled by the worker that linted the file
// and merged on one thread once the scan is over.
struct LintCache {
  std::filesystem::path directory;
  std::filesystem::path root;  // absolute: entries are keyed by their path relative to it
  std::filesystem::path cwd;   // absolute: what relative paths are taken from
  Hash128 build;
  // When the run started, in whole seconds since the epoch, so that a file system that keeps
  // coarser times than the clock's cannot stamp a file changed later with an earlier time.
  std::int64_t run_start_ns = 0;
  CacheEntries entries;
  std::vector<CacheUpdate> updates = {};
};

// The folder of the cache of a run: the one given on the command line, else the one that the
// environment's `QUORVEL_CACHE_DIR` names, else the configuration's `cache_dir`, else
// `.quorvel_cache` beside the configuration file (in the current directory for the defaults).
std::filesystem::path cache_directory(const std::optional<std::string>& given,
                                      const char* environment, const Config& config);

// The cache in `directory` as the build `build_identity` wrote it, read once: empty when there
// is none or it cannot be read, or holds anything else.
LintCache open_lint_cache(const std::filesystem::path& directory, std::string_view build_identity);

// Where the entry of the file at `path` is kept.
std::string entry_key(const LintCache& cache, const std::filesystem::path& path);

// How a file compares with its entry, by its status: certainly the file the entry was made
// from; of the same size, to be compared by its content; or changed.
enum class EntryMatch { Same, CompareContent, Changed };
EntryMatch match_entry(const CacheEntry& entry, const FileStatus& status);

// A new entry for a file read with the status `opened` and the content digest `content`,
// linted under the settings `settings`, to be kept as `lint`.
CacheEntry new_entry(const LintCache& cache, const FileStatus& opened, const Hash128& content,
                     const Hash128& settings, std::string lint);

// Merges the updates into the entries and, when they changed anything (or refresh an entry not
// used for a day), writes the cache anew, without the entries that no run used for 30 days:
// to a file of its own, renamed over the old one, so that a reader sees either. Creates the
// folder, with a CACHEDIR.TAG and a .gitignore of everything, when it is not there. Whether it
// wrote the cache.
Result<bool> save_lint_cache(LintCache& cache);

// Removes the cache in `directory`: its files, and the folder itself when nothing else is in
// it. Whether there was a cache.
Result<bool> remove_cache(const std::filesystem::path& directory);

}  // namespace quorvel

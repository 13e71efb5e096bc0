#include "cache/lint_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>
#include <utility>

#include "text/read_file.h"

namespace quorvel {
namespace {

constexpr std::string_view kDefaultDirectory = ".quorvel_cache";
constexpr std::string_view kEntriesFile = "findings";
constexpr std::string_view kTagFile = "CACHEDIR.TAG";
constexpr std::string_view kTag =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This file is a cache directory tag created by quorvel.\n"
    "# For information about cache directory tags, see https://bford.info/cachedir/\n";
constexpr std::string_view kIgnoreFile = ".gitignore";
constexpr std::string_view kIgnore = "# Created by quorvel.\n*\n";
// A cache larger than this is taken for something else and not read.
constexpr std::size_t kMaxCacheBytes = std::size_t{1} << 30;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kDay = 24 * 3600 * kSecond;
constexpr std::int64_t kForgottenAfter = 30 * kDay;

std::unexpected<Error> system_failure(std::string context, int code) {
  Error error{{std::move(context), std::strerror(code)}};
  error.system_error = code;
  return std::unexpected(std::move(error));
}

std::filesystem::path absolute_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal();
}

// Writes all of `text` to the new file `path`, which must not exist yet.
Result<bool> write_new_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return system_failure("creating " + path.string(), errno);
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return system_failure("writing " + path.string(), code);
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0) return system_failure("writing " + path.string(), errno);
  return true;
}

// Makes the cache's folder, and marks it as a cache, when it is not there; a folder that
// exists is left as it is, since it may be one the user named that holds their own files.
Result<bool> make_cache_directory(const std::filesystem::path& directory) {
  if (quorvel::is_directory(directory)) return true;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) return system_failure("creating " + directory.string(), error.value());
  // Made by someone else meanwhile, or now: either way it is marked the first time.
  if (Result<bool> tag = write_new_file(directory / kTagFile, kTag);
      !tag && tag.error().system_error != EEXIST) {
    return tag;
  }
  if (Result<bool> ignore = write_new_file(directory / kIgnoreFile, kIgnore);
      !ignore && ignore.error().system_error != EEXIST) {
    return ignore;
  }
  return true;
}

// Whether the file at `path` holds exactly `text`.
bool holds(const std::filesystem::path& path, std::string_view text) {
  const Result<std::string> content = read_regular_file(path);
  return content && *content == text;
}

// Whether `name` is that of a file a run writes before renaming it to the entries' file:
// the entries' file's name, ".", the run's process ID, "-" and eight hexadecimal digits.
bool is_unfinished_entries_file(std::string_view name) {
  if (!name.starts_with(kEntriesFile)) return false;
  name.remove_prefix(kEntriesFile.size());
  const std::size_t dash = name.find('-');
  if (!name.starts_with('.') || dash == std::string_view::npos || dash < 2) return false;
  const std::string_view pid = name.substr(1, dash - 1);
  const std::string_view random = name.substr(dash + 1);
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto is_hex = [&](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); };
  return std::ranges::all_of(pid, is_digit) && random.size() == 8 &&
         std::ranges::all_of(random, is_hex);
}

}  // namespace

std::filesystem::path cache_directory(const std::optional<std::string>& given,
                                      const char* environment, const Config& config) {
  if (given) return *given;
  if (environment != nullptr && *environment != '\0') return environment;
  if (config.cache_dir) return *config.cache_dir;
  return config.file.parent_path() / kDefaultDirectory;
}

LintCache open_lint_cache(const std::filesystem::path& directory, std::string_view build_identity) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  LintCache cache{.directory = directory,
                  .root = absolute_path(directory).parent_path(),
                  .cwd = absolute_path("."),
                  .build = content_hash(build_identity),
                  .run_start_ns = static_cast<std::int64_t>(now.tv_sec) * kSecond,
                  .entries = {}};
  const Result<std::string> bytes = read_padded_file(directory / kEntriesFile, 0, kMaxCacheBytes);
  if (bytes) cache.entries = decode_cache(*bytes, cache.build);
  return cache;
}

std::string entry_key(const LintCache& cache, const std::filesystem::path& path) {
  return (cache.cwd / path).lexically_normal().lexically_relative(cache.root).native();
}

EntryMatch match_entry(const CacheEntry& entry, const FileStatus& status) {
  if (status.kind != FileKind::Regular) return EntryMatch::Changed;
  const FileKey key = file_key(status);
  if (key.size != entry.file.size) return EntryMatch::Changed;
  const bool settled = std::max(entry.file.modified_ns, entry.file.changed_ns) < entry.stamped_ns;
  return key == entry.file && settled ? EntryMatch::Same : EntryMatch::CompareContent;
}

CacheEntry new_entry(const LintCache& cache, const FileStatus& opened, const Hash128& content,
                     const Hash128& settings, std::string lint) {
  return CacheEntry{.file = file_key(opened),
                    .content = content,
                    .settings = settings,
                    .stamped_ns = cache.run_start_ns,
                    .seen_ns = cache.run_start_ns,
                    .lint = std::move(lint)};
}

Result<bool> save_lint_cache(LintCache& cache) {
  bool changed = false;
  for (CacheUpdate& update : cache.updates) {
    if (update.key.empty()) continue;
    if (update.entry) {
      cache.entries.insert_or_assign(std::move(update.key), std::move(*update.entry));
      changed = true;
    } else if (const auto used = cache.entries.find(update.key); used != cache.entries.end()) {
      changed = changed || used->second.seen_ns < cache.run_start_ns - kDay;
      used->second.seen_ns = cache.run_start_ns;
    }
  }
  cache.updates.clear();
  if (!changed) return false;
  std::erase_if(cache.entries, [&](const auto& entry) {
    return entry.second.seen_ns < cache.run_start_ns - kForgottenAfter;
  });
  if (Result<bool> made = make_cache_directory(cache.directory); !made) return made;
  const std::string bytes = encode_cache(cache.entries, cache.build);
  // A name no other run picks, so that runs writing at once each write a whole file of their
  // own; created with the user's umask, so that whoever can read the project can read it.
  std::random_device random;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%ld-%08x", static_cast<long>(::getpid()), random());
  const std::filesystem::path written = cache.directory / kEntriesFile;
  const std::filesystem::path temporary = written.native() + suffix;
  if (Result<bool> wrote = write_new_file(temporary, bytes); !wrote) {
    ::unlink(temporary.c_str());
    return wrote;
  }
  if (::rename(temporary.c_str(), written.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return system_failure("renaming " + temporary.string(), code);
  }
  return true;
}

Result<bool> remove_cache(const std::filesystem::path& directory) {
  const SystemResult<std::vector<ListedEntry>> listed =
      real_file_system().list_directory(directory);
  if (!listed) {
    if (listed.error() == ENOENT) return false;
    return system_failure("reading " + directory.string(), listed.error());
  }
  bool found = false;
  for (const ListedEntry& entry : *listed) {
    const std::string_view name = entry.name;
    const std::filesystem::path path = directory / name;
    // The entries' file, and those a run left behind while writing it.
    const bool entries = name == kEntriesFile || is_unfinished_entries_file(name);
    const bool mark =
        (name == kTagFile && holds(path, kTag)) || (name == kIgnoreFile && holds(path, kIgnore));
    if (!entries && !mark) continue;
    found = found || entries;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return system_failure("removing " + path.string(), errno);
    }
  }
  if (::rmdir(directory.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT) {
    return system_failure("removing " + directory.string(), errno);
  }
  return found;
}

}  // namespace quorvel

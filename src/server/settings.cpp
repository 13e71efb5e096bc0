/*
 * Answers which settings govern a directory and keeps them in a cache of two maps: directories
 * point to a configuration file, and configuration files hold what they last loaded. A look-up
 * compares the stored stamps with the disk and walks, reads and compiles again only when one
 * differs or the entry was marked stale. Directories under one configuration file share its
 * settings, load count and record of what the user was told. Failed loads leave earlier settings
 * in place, and messages go into the caller's notices.
 */
#include "server/settings.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "base/file_system.h"
#include "text/read_file.h"

namespace quorvel::server {
namespace {

using LookedAt = std::vector<std::pair<std::filesystem::path, FileStamp>>;

// Whether `path` lies in `directory` or below it, both lexically normal.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& directory) {
  // The comparison is by whole path components: `/w/app` against `/w` gives `app`, against itself
  // `.`, and `/w2` against `/w` gives `../w2`, which is outside. An empty result means that
  // neither path can be expressed from the other.
  const std::filesystem::path relative = path.lexically_relative(directory);
  return !relative.empty() && *relative.begin() != "..";
}

// Where `check .` would be run for the files of `directory`: the configuration file's
// directory; without one, the innermost workspace folder that holds the directory, or the
// directory itself.
std::filesystem::path glob_root(const SettingsCache& cache,
                                const std::filesystem::path& configuration,
                                const std::filesystem::path& directory) {
  if (!configuration.empty()) return configuration.parent_path();
  std::filesystem::path root = directory;
  std::size_t best = 0;
  for (const std::filesystem::path& folder : cache.workspace_folders) {
    const auto depth = static_cast<std::size_t>(std::distance(folder.begin(), folder.end()));
    // Depth counts path components, so for `/w/app/src` the folder `/w/app` (3) beats `/w` (2) in
    // whichever order they are listed.
    if (is_within(directory, folder) && depth > best) {
      root = folder;
      best = depth;
    }
  }
  return root;
}

// The files that decide which configuration applies at `directory`, with their stamps.
LookedAt configuration_candidates(const std::filesystem::path& directory) {
  LookedAt looked_at;
  find_upward(
      directory, [](const std::filesystem::path&) { return false; },
      [&](const std::filesystem::path& dir) {
        for (const char* name : {"quorvel.toml", "pyproject.toml"}) {
          // A file that does not exist is recorded too, so creating one later changes its stamp
          // and triggers a new walk.
          looked_at.emplace_back(dir / name, stamp_of(dir / name));
        }
        return false;
      });
  return looked_at;
}

// `config` with its globs compiled and its baseline read; the baseline's stamp joins
// `looked_at`, taken before it is read.
Result<Settings> settings_of(Config config, LookedAt& looked_at) {
  Result<FileSelection> selection = compile_file_selection(config);
  if (!selection) return with_context("loading configuration", std::move(selection.error()));
  std::optional<Baseline> baseline;
  if (config.baseline) {
    // Recorded even if the read below fails, so that repairing the baseline alone is enough to
    // have it tried again.
    looked_at.emplace_back(*config.baseline, stamp_of(*config.baseline));
    Result<Baseline> read = read_baseline(*config.baseline);
    if (!read) return with_context("reading baseline", std::move(read.error()));
    baseline = std::move(*read);
  }
  return Settings{std::move(config), std::move(*selection), std::move(baseline)};
}

// What the user would be told about `file` now: its content and `messages`, hashed.
std::size_t telling_of(const std::filesystem::path& file,
                       const std::vector<std::string>& messages) {
  std::string told = file.empty() ? std::string() : read_regular_file(file).value_or("");
  // The null character separates the messages, so that "ab" and "a", "b" hash differently.
  for (const std::string& message : messages) told += '\0' + message;
  return std::hash<std::string>{}(told);
}

// Runs the configuration walk from `directory` again and records its outcome. Whether it
// told the user of a failure.
bool resolve(SettingsCache& cache, const std::filesystem::path& directory, DirectoryEntry& entry,
             SettingsNotices& notices) {
  // A new entry's empty configuration path looks just like that of the defaults; only the missing
  // stamps tell that it had no configuration before.
  const bool known = !entry.looked_at.empty();
  // Stamps come before `find_config` reads: a write in between leaves an old stamp behind, and the
  // next look-up loads again.
  LookedAt looked_at = configuration_candidates(directory);
  FoundConfig found = find_config(directory);
  Result<Settings> loaded =
      found.config ? settings_of(std::move(*found.config), looked_at)
                   : with_context("loading configuration", std::move(found.config.error()));
  ConfigurationEntry& configuration = cache.configurations[found.file];
  const std::vector<std::string> messages =
      loaded ? loaded->config.warnings : std::vector<std::string>{loaded.error().text()};
  const std::size_t telling = telling_of(found.file, messages);
  // An empty `told` differs from any hash, so the first outcome is always told. A success changes
  // the hash too, so breaking a file again in the same way after it loaded is told again.
  const bool tell = configuration.told != telling;
  configuration.told = telling;
  std::filesystem::path before = std::exchange(entry.configuration, std::move(found.file));
  entry.looked_at = std::move(looked_at);
  entry.stale = false;
  if (loaded) {
    if (tell) notices.warnings.insert(notices.warnings.end(), messages.begin(), messages.end());
    configuration.settings = std::move(*loaded);
    ++configuration.loads;
    configuration.error.clear();
    entry.previous.reset();
    return false;
  }
  // Say A loaded and a broken B now takes over: `previous` becomes A. If B is edited and still
  // fails, neither branch applies and A stays; once B loads, `previous` is cleared.
  if (configuration.settings) {
    entry.previous.reset();
  } else if (known && before != entry.configuration && cache.configurations[before].settings) {
    entry.previous = std::move(before);
  }
  configuration.error = messages.front();
  if (tell) notices.errors.push_back(configuration.error);
  return tell;
}

// True for an entry without stamps, which is why `settings_for` tests `inserted` separately.
bool stamps_hold(const DirectoryEntry& entry) {
  return !entry.stale && std::ranges::all_of(entry.looked_at, [](const auto& item) {
    return stamp_of(item.first) == item.second;
  });
}

}  // namespace

FileStamp stamp_of(const std::filesystem::path& path) {
  const SystemResult<FileStatus> status = real_file_system().status(path, Links::Follow);
  // A failed status query gives the same stamp as a missing file, so the two compare equal.
  if (!status) return FileStamp{};
  return FileStamp{
      .exists = true,
      .device = status->device,
      .inode = status->inode,
      .size = status->size,
      .modified_ns = status->modified_ns,
      .changed_ns = status->changed_ns,
  };
}

AppliedSettings settings_for(SettingsCache& cache, const std::filesystem::path& directory,
                             SettingsNotices& notices) {
  auto [found, inserted] = cache.directories.try_emplace(directory);
  DirectoryEntry& entry = found->second;
  const bool told = (inserted || !stamps_hold(entry)) && resolve(cache, directory, entry, notices);
  const std::filesystem::path& file =
      cache.configurations[entry.configuration].settings || !entry.previous ? entry.configuration
                                                                            : *entry.previous;
  const ConfigurationEntry& configuration = cache.configurations[file];
  // Reached when another directory already had the same failure told: the first directory under a
  // broken file reports the error, the second reports that its files are not linted.
  if (inserted && !told && !configuration.settings) {
    notices.errors.push_back("not linting the files of " + directory.string() + ": " +
                             configuration.error);
  }
  // The pointer leads into the cache, where a later load replaces the settings in place; the load
  // count in the identity shows that this happened. Directories sharing a file each raise that
  // count when they load it again.
  return AppliedSettings{configuration.settings ? &*configuration.settings : nullptr,
                         glob_root(cache, file, directory),
                         {file, configuration.loads}};
}

// Only looks: it stays true until `settings_for` has been called for each directory affected.
bool settings_changed(const SettingsCache& cache) {
  return std::ranges::any_of(cache.directories,
                             [](const auto& item) { return !stamps_hold(item.second); });
}

void expire_settings(SettingsCache& cache) {
  // The entries are kept rather than erased, so that the fallback to earlier settings survives a
  // reload that fails.
  for (auto& [directory, entry] : cache.directories) entry.stale = true;
}

bool is_settings_file(const SettingsCache& cache, const std::filesystem::path& file) {
  const std::filesystem::path name = file.filename();
  // The name suffices, wherever the file lies, since a new one may take over directories that no
  // cached entry links to it yet.
  if (name == "quorvel.toml" || name == "pyproject.toml") return true;
  return std::ranges::any_of(cache.configurations, [&](const auto& item) {
    const std::optional<Settings>& settings = item.second.settings;
    return settings && settings->config.baseline &&
           settings->config.baseline->lexically_normal() == file.lexically_normal();
  });
}

void apply_settings_baseline(const Settings& settings, const std::filesystem::path& file,
                             std::vector<Finding>& findings) {
  if (!settings.baseline) return;
  // Names this one file as all that was linted.
  const std::filesystem::path linted[] = {file};
  apply_baseline(*settings.baseline, findings, linted);
}

}  // namespace quorvel::server

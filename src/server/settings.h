#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "discovery/discover.h"
#include "filters/baseline.h"
#include "rules/finding.h"

namespace quorvel::server {

// What one look at a file tells of it: whether it is there, and which file, of what size,
// last changed when. A file whose stamp is unchanged still holds what it held.
struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`, symbolic links followed, with one `stat`.
FileStamp stamp_of(const std::filesystem::path& path);

// What applies to the files under one configuration file: its configuration, its globs
// compiled and its baseline read.
struct Settings {
  Config config;
  FileSelection selection;
  std::optional<Baseline> baseline;
};

// One configuration file (the empty path for the defaults) and what it last gave.
struct ConfigurationEntry {
  std::optional<Settings> settings;  // the last that loaded; none while none has
  std::uint64_t loads = 0;           // how many times settings have loaded, the last included
  std::string error;                 // why the last load failed; empty after a success
  // What the user was last told about the file: its content and the messages, hashed.
  std::optional<std::size_t> told;
};

// Where the configuration walk from one directory stopped, and the stamps of the files it
// looked at (each directory's quorvel.toml and pyproject.toml, and the baseline), taken
// before they were read: while they hold, so does the outcome.
struct DirectoryEntry {
  std::filesystem::path configuration;
  // The configuration the directory had before, kept in use while `configuration` has never
  // loaded.
  std::optional<std::filesystem::path> previous;
  std::vector<std::pair<std::filesystem::path, FileStamp>> looked_at;
  bool stale = false;  // to be loaded again whatever the stamps say
};

struct SettingsCache {
  std::vector<std::filesystem::path> workspace_folders;  // absolute
  std::map<std::filesystem::path, DirectoryEntry> directories;
  std::map<std::filesystem::path, ConfigurationEntry> configurations;
};

// What a look-up has to tell the user.
struct SettingsNotices {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

// The settings that apply in one directory, and the target that `check` is run on there.
struct AppliedSettings {
  const Settings* settings = nullptr;  // null while its configuration has never loaded
  std::filesystem::path root;
  // Which settings those are: their configuration file and how many times it had loaded.
  std::pair<std::filesystem::path, std::uint64_t> identity = {};
};

// The settings for the files of `directory` (absolute), loaded on first use and again
// whenever a file that the configuration walk looked at has changed. A configuration that
// fails keeps the last settings it gave, and a directory whose new configuration has never
// loaded keeps the one it had; its error, and its warnings, are told once for each content of
// the file, and a directory first seen while its configuration has never loaded is told so.
AppliedSettings settings_for(SettingsCache& cache, const std::filesystem::path& directory,
                             SettingsNotices& notices);

// Whether a file that the configuration walk of any known directory looked at has changed.
bool settings_changed(const SettingsCache& cache);

// Forgets what the stamps say, so that every directory's settings are loaded again on use.
void expire_settings(SettingsCache& cache);

// Whether `file` is one that configuration or a baseline is read from.
bool is_settings_file(const SettingsCache& cache, const std::filesystem::path& file);

// Removes the findings of `file` that the settings' baseline absorbs.
void apply_settings_baseline(const Settings& settings, const std::filesystem::path& file,
                             std::vector<Finding>& findings);

}  // namespace quorvel::server

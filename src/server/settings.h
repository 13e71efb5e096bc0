#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/config.h"
#include "discovery/glob.h"
#include "filters/baseline.h"
#include "rules/finding.h"

namespace quorvel::server {

// What applies to the files of one directory: the configuration `check` would find for
// them, its globs compiled, its baseline read, and the directory the globs are matched from.
struct Settings {
  Config config;
  GlobSet include;
  GlobSet exclude;
  std::optional<Baseline> baseline;
  std::filesystem::path root;
};

// The settings of each directory with open documents.
struct SettingsEntry {
  std::optional<Settings> settings;  // the last that loaded; none while none has
  std::string error;                 // why the last load failed; empty after a success
};

struct SettingsCache {
  std::vector<std::filesystem::path> workspace_folders;  // absolute
  std::map<std::filesystem::path, SettingsEntry> by_directory;
};

// The settings for the files of `directory` (absolute), loaded on first use; null while
// none could be loaded. A load failure not reported before is appended to `errors`.
const Settings* settings_for(SettingsCache& cache, const std::filesystem::path& directory,
                             std::vector<std::string>& errors);

// Loads the settings of every directory again. A directory whose load fails keeps its last
// settings; a failure not reported before is appended to `errors`.
void reload_settings(SettingsCache& cache, std::vector<std::string>& errors);

// Whether `check` lints `file` under `settings`: its path from the root matches an include
// glob and no exclude glob.
bool is_linted(const Settings& settings, const std::filesystem::path& file);

// Whether `file` is one that configuration or a baseline of `cache` is read from.
bool is_settings_file(const SettingsCache& cache, const std::filesystem::path& file);

// Removes the findings of `file` that the settings' baseline absorbs.
void apply_settings_baseline(const Settings& settings, const std::filesystem::path& file,
                             std::vector<Finding>& findings);

}  // namespace quorvel::server

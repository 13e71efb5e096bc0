#include "server/settings.h"

#include <algorithm>
#include <utility>

namespace quorvel::server {
namespace {

// Whether `path` lies in `directory` or below it, both lexically normal.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& directory) {
  const std::filesystem::path relative = path.lexically_relative(directory);
  return !relative.empty() && *relative.begin() != "..";
}

// Globs match from the configuration file's directory, as for `check .` run there; without
// one, from the innermost workspace folder that holds the directory, or the directory itself.
std::filesystem::path glob_root(const SettingsCache& cache, const Config& config,
                                const std::filesystem::path& directory) {
  if (!config.file.empty()) return config.file.parent_path();
  std::filesystem::path root = directory;
  std::size_t best = 0;
  for (const std::filesystem::path& folder : cache.workspace_folders) {
    const std::size_t depth = std::distance(folder.begin(), folder.end());
    if (is_within(directory, folder) && depth > best) {
      root = folder;
      best = depth;
    }
  }
  return root;
}

Result<Settings> load_settings(const SettingsCache& cache, const std::filesystem::path& directory) {
  Result<Config> config = load_config(directory);
  if (!config) return with_context("loading configuration", std::move(config.error()));
  Result<GlobSet> include = compile_glob_set(config->include);
  if (!include) return with_context("loading configuration", std::move(include.error()));
  Result<GlobSet> exclude = compile_glob_set(config->exclude);
  if (!exclude) return with_context("loading configuration", std::move(exclude.error()));
  std::optional<Baseline> baseline;
  if (config->baseline) {
    Result<Baseline> read = read_baseline(*config->baseline);
    if (!read) return with_context("reading baseline", std::move(read.error()));
    baseline = std::move(*read);
  }
  std::filesystem::path root = glob_root(cache, *config, directory);
  return Settings{std::move(*config), std::move(*include), std::move(*exclude), std::move(baseline),
                  std::move(root)};
}

void load_into(const SettingsCache& cache, const std::filesystem::path& directory,
               SettingsEntry& entry, std::vector<std::string>& errors) {
  Result<Settings> loaded = load_settings(cache, directory);
  if (loaded) {
    entry.settings = std::move(*loaded);
    entry.error.clear();
    return;
  }
  std::string error = loaded.error().text();
  if (error != entry.error) errors.push_back(error);
  entry.error = std::move(error);
}

}  // namespace

const Settings* settings_for(SettingsCache& cache, const std::filesystem::path& directory,
                             std::vector<std::string>& errors) {
  auto [found, inserted] = cache.by_directory.try_emplace(directory);
  if (inserted) load_into(cache, directory, found->second, errors);
  return found->second.settings ? &*found->second.settings : nullptr;
}

void reload_settings(SettingsCache& cache, std::vector<std::string>& errors) {
  for (auto& [directory, entry] : cache.by_directory) load_into(cache, directory, entry, errors);
}

bool is_linted(const Settings& settings, const std::filesystem::path& file) {
  const std::filesystem::path relative = file.lexically_relative(settings.root);
  if (relative.empty() || *relative.begin() == "..") return false;
  const std::string shown = relative.generic_string();
  return !matches_any(settings.exclude, shown) && matches_any(settings.include, shown);
}

bool is_settings_file(const SettingsCache& cache, const std::filesystem::path& file) {
  const std::filesystem::path name = file.filename();
  if (name == "quorvel.toml" || name == "pyproject.toml") return true;
  return std::ranges::any_of(cache.by_directory, [&](const auto& item) {
    const std::optional<Settings>& settings = item.second.settings;
    return settings && settings->config.baseline &&
           settings->config.baseline->lexically_normal() == file.lexically_normal();
  });
}

void apply_settings_baseline(const Settings& settings, const std::filesystem::path& file,
                             std::vector<Finding>& findings) {
  if (!settings.baseline) return;
  const std::filesystem::path linted[] = {file};
  apply_baseline(*settings.baseline, findings, linted);
}

}  // namespace quorvel::server

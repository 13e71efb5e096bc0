/*
 * Maps directories to indices into one growing list of configurations, so a caller holds a number
 * that stays valid where a reference into the list might not. A lookup tries the directory cache,
 * then climbs until a directory is cached or holds a configuration, and at the end records the
 * answer for the directories it passed. The command line's overrides are applied once, as a
 * configuration is added.
 */
#include "config/configurations.h"

#include <utility>

#include "base/file_system.h"

namespace quorvel {

Configurations::Configurations(RunOverrides overrides) : overrides_(std::move(overrides)) {}

Configurations::Configurations(Config forced, RunOverrides overrides)
    : forced_(true), overrides_(std::move(overrides)) {
  add(std::move(forced));
}

std::size_t Configurations::add(Config config) {
  apply_run_overrides(config, overrides_);
  configs_.push_back(std::move(config));
  return configs_.size() - 1;
}

Result<std::size_t> Configurations::for_directory(const std::filesystem::path& dir) {
  // A forced configuration was added by the constructor, so it sits at index 0.
  if (forced_) return std::size_t{0};
  if (const auto cached = by_directory_.find(dir.native()); cached != by_directory_.end()) {
    return cached->second;
  }
  // The walk stops at the first directory whose configuration is known or found; every
  // directory it passed shares that configuration.
  std::vector<std::string> passed;
  std::optional<std::size_t> index;
  std::optional<Error> failure;
  find_upward(
      dir, [](const std::filesystem::path&) { return false; },
      [&](const std::filesystem::path& at) {
        if (const auto cached = by_directory_.find(at.native()); cached != by_directory_.end()) {
          index = cached->second;
          return true;
        }
        passed.push_back(at.native());
        std::filesystem::path file;
        Result<std::optional<Config>> held = config_in_directory(at.native(), file);
        if (!held) {
          failure = std::move(held.error());
          return true;
        }
        if (!*held) return false;
        // The size taken here is the index `add` is about to hand out, so it has to be read before
        // adding.
        const auto [known, inserted] = by_file_.try_emplace(file, configs_.size());
        if (inserted) add(std::move(**held));
        index = known->second;
        return true;
      });
  if (failure) return std::unexpected(std::move(*failure));
  if (!index) {
    const auto [known, inserted] = by_file_.try_emplace(std::filesystem::path(), configs_.size());
    if (inserted) add(default_config());
    index = known->second;
  }
  // With a configuration in `a`, looking up `a/b/c` records `a/b/c`, `a/b` and `a`; a later
  // `a/b/d` stops at `a/b`. A failed lookup returns earlier and records nothing.
  for (std::string& at : passed) by_directory_.emplace(std::move(at), *index);
  return *index;
}

Result<std::size_t> Configurations::for_file(const std::filesystem::path& file) {
  return for_directory(file.parent_path());
}

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/config.h"

namespace quorvel {

// The configurations of the files of one run: each file's is the one the configuration walk
// finds from its own folder, each directory looked at once; or, when one is forced, that one
// for every file. What the command line changes applies to each.
class Configurations {
 public:
  explicit Configurations(RunOverrides overrides = {});
  explicit Configurations(Config forced, RunOverrides overrides = {});

  // The configuration that applies to the files of the directory `dir`, as discovery forms
  // its path: its index in `all()`. Fails as `load_config` fails.
  Result<std::size_t> for_directory(const std::filesystem::path& dir);
  // The configuration that applies to the file `file`: that of its folder.
  Result<std::size_t> for_file(const std::filesystem::path& file);

  // The configurations found so far, in the order they were first needed.
  const std::vector<Config>& all() const { return configs_; }

 private:
  // Adds a configuration found, with the run's rules applied; its index.
  std::size_t add(Config config);

  bool forced_ = false;
  RunOverrides overrides_;
  std::vector<Config> configs_;
  std::map<std::string, std::size_t> by_directory_;
  std::map<std::filesystem::path, std::size_t> by_file_;  // the empty path for the defaults
};

}  // namespace quorvel

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What pytest's own configuration leaves out of its collection.
namespace quorvel::suggest {

// A setting of pytest's configuration and where it is written.
struct PytestSetting {
  std::vector<std::string> values;
  std::string evidence;  // "testpaths = testing in pytest.ini:3"
};

// The settings of pytest's configuration file that decide which folders it collects.
struct PytestCollection {
  std::filesystem::path root;  // the directory of the configuration file
  std::optional<PytestSetting> testpaths;
  std::optional<PytestSetting> norecursedirs;  // pytest's defaults apply when it is absent
  std::optional<PytestSetting> ignore;         // `--ignore` and `--ignore-glob` in `addopts`
};

// The configuration that pytest reads for a run started in `start` or below it: the nearest
// pytest.ini, pyproject.toml with [tool.pytest.ini_options], tox.ini with [pytest] or setup.cfg
// with [tool:pytest], looking no higher than `top`. None when there is none. `shown` is how
// the file is named in the evidence by its name alone.
std::optional<PytestCollection> read_pytest_collection(const std::filesystem::path& start,
                                                       const std::filesystem::path& top);

// Why pytest does not collect the file at `relative` (a path below the configuration's
// directory): the glob, relative to that directory, of what the setting leaves out, and the
// setting. None when pytest collects the file.
struct Uncollected {
  std::string glob;
  std::string evidence;
};
std::optional<Uncollected> uncollected(const PytestCollection& collection,
                                       const std::filesystem::path& relative);

}  // namespace quorvel::suggest

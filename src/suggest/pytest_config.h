#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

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
  // The paths below `root` that `testpaths` names, "/"-separated and normalised, its globs
  // expanded against the tree as pytest expands them; empty when none is there, and pytest
  // then collects from where it runs.
  std::vector<std::string> collected_paths;
  std::optional<PytestSetting> norecursedirs;  // pytest's defaults apply when it is absent
  std::optional<PytestSetting> ignore;         // `--ignore` and `--ignore-glob` in `addopts`
};

// The configuration that pytest reads for a run started in `start` or below it: the nearest
// pytest.ini, pyproject.toml with [tool.pytest] or [tool.pytest.ini_options], tox.ini with
// [pytest] or setup.cfg with [tool:pytest], looking no higher than `top`. None when there is
// none; an error naming the file when the nearest one cannot be read.
Result<std::optional<PytestCollection>> read_pytest_collection(const std::filesystem::path& start,
                                                               const std::filesystem::path& top);

// Whether `dir` holds a configuration file of pytest's, readable or not: a project of its own.
bool holds_pytest_configuration(const std::filesystem::path& dir);

// Why pytest does not collect the file at `relative` (a path below the configuration's
// directory): the glob, relative to that directory, of what the setting leaves out, and the
// setting. None when pytest collects the file. A glob never leaves out a path that
// `testpaths` names.
struct Uncollected {
  std::string glob;
  std::string evidence;
};
std::optional<Uncollected> uncollected(const PytestCollection& collection,
                                       const std::filesystem::path& relative);

}  // namespace quorvel::suggest

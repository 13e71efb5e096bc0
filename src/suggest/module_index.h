#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "suggest/evidence.h"

// The project's Python modules, searched for the definitions of names the tests call.
namespace quorvel::suggest {

// A module of the project, and whether it is there for the tests: a conftest.py, or a path
// below its root with a word beginning with "test" ("tests", "_testing", "test_utils").
struct ProjectModule {
  std::filesystem::path path;
  bool test_support = false;
};

// The Python modules a test's helpers may come from: every module below the project root and
// below the top package of each linted file, and the conftest.py files above the linted
// files; the linted files themselves left out.
std::vector<ProjectModule> project_modules(const std::filesystem::path& project_root,
                                           const std::vector<FileEvidence>& files);

// Where the names of the modules are defined. The modules are read for their names on the
// first lookup, and only the modules that define a name looked up are parsed. The code under
// test, outside the test-support modules, checks its own invariants: a definition there is
// taken to assert only when its name reads as an assertion (`assert_*`, `check_*`, the result
// matchers, ...), so that a library function with an internal `assert` is never a helper.
class ModuleIndex {
 public:
  ModuleIndex(std::vector<ProjectModule> modules, const Config& config);

  // The definitions of `names` in the modules.
  std::vector<Definition> definitions(const NameSet& names) const;

 private:
  const std::unordered_map<std::string, std::vector<std::size_t>>& defining() const;

  std::vector<ProjectModule> modules_;
  const Config& config_;
  mutable std::optional<std::unordered_map<std::string, std::vector<std::size_t>>> defining_;
};

}  // namespace quorvel::suggest

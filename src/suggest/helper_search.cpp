#include "suggest/helper_search.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "base/name_set.h"
#include "rules/assertions.h"

namespace quorvel::suggest {
namespace {

// How many calls deep the search follows a helper into the project's modules: a helper that
// asserts only through a longer chain of calls is not found.
constexpr std::size_t kSearchDepth = 4;

// Functions of the standard library and of well-known packages, and names too generic to
// mean one thing across a project: a definition of one of them in the project, even one that
// asserts, does not make every call of the name an assertion.
constexpr auto kWellKnownNames = std::to_array<std::string_view>({
    "_call",    "apply",   "call",     "check_call", "check_output", "check_returncode",
    "close",    "copy",    "dump",     "dumps",      "execute",      "flush",
    "get",      "handle",  "join",     "load",       "loads",        "main",
    "open",     "process", "read",     "run",        "send",         "setUp",
    "setup",    "skip",    "split",    "start",      "stop",         "tearDown",
    "teardown", "update",  "validate", "wait",       "write",
});

// pytest's checks that take the code to run as arguments, `pytest.raises(E, f, x)` and its
// kin: each fails the test when nothing is raised or warned. A definition in the project, as
// some suites write their own `raises`, decides instead.
constexpr auto kPytestCallChecks = std::to_array<std::string_view>({
    "raises",
    "warns",
    "deprecated_call",
});
// What shows that a suite drives pytest runs: its fixtures and its result classes.
constexpr auto kPytesterMarks = std::to_array<std::string_view>({
    "pytester",
    "testdir",
    "LineMatcher",
    "RunResult",
});

// Whether pytest would take the file for a test module by its name: `test_*.py` or
// `*_test.py`.
bool is_test_module_name(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.ends_with(".py") && (name.starts_with("test_") || name.ends_with("_test.py"));
}

// Whether a test of the files takes the pytester fixture or builds one of its results.
bool uses_pytester(const std::vector<FileEvidence>& files) {
  return std::ranges::any_of(files, [](const FileEvidence& file) {
    return std::ranges::any_of(file.tests, [](const TestEvidence& test) {
      const auto marked = [](const std::string& name) { return is_one_of(name, kPytesterMarks); };
      return std::ranges::any_of(test.fixtures, marked) ||
             std::ranges::any_of(test.callees, marked);
    });
  });
}

// The names whose every definition asserts, by itself or by calling such a name.
NameSet asserting_names(const DefinitionsByName& definitions, const NameSet& helpers) {
  const auto is_helper = [&](std::string_view name) { return is_assertion_helper(name, helpers); };
  NameSet asserting;
  std::unordered_map<std::string_view, std::size_t> pending;
  std::unordered_map<std::string_view, std::vector<std::pair<const Definition*, std::string_view>>>
      callers;
  std::vector<std::string_view> queue;
  std::set<const Definition*> satisfied;
  for (const auto& [name, defined] : definitions) {
    std::size_t open = 0;
    for (const Definition& definition : defined) {
      const bool direct = definition.asserts || std::ranges::any_of(definition.callees, is_helper);
      if (direct) {
        satisfied.insert(&definition);
        continue;
      }
      ++open;
      for (const std::string& callee : definition.callees) {
        callers[callee].emplace_back(&definition, name);
      }
    }
    pending[name] = open;
    if (open == 0 && !defined.empty()) {
      asserting.insert(name);
      queue.push_back(name);
    }
  }
  while (!queue.empty()) {
    const std::string_view name = queue.back();
    queue.pop_back();
    const auto found = callers.find(name);
    if (found == callers.end()) continue;
    for (const auto& [definition, caller] : found->second) {
      if (!satisfied.insert(definition).second) continue;
      if (--pending[caller] == 0 && asserting.insert(std::string(caller)).second) {
        queue.push_back(caller);
      }
    }
  }
  return asserting;
}

// Fixtures of well-known plugins that tests take to measure code rather than check it.
constexpr std::array<std::string_view, 1> kMeasuringFixtures = {"benchmark"};

}  // namespace

bool takes_one_of(const TestEvidence& test, const std::map<std::string, std::size_t>& fixtures) {
  return std::ranges::any_of(test.fixtures,
                             [&](const std::string& name) { return fixtures.contains(name); });
}

FixtureSettings find_fixture_settings(const std::vector<FileEvidence>& files) {
  FixtureSettings settings;
  for (const FileEvidence& file : files) {
    for (const TestEvidence& test : file.tests) {
      if (!test.flagged) continue;
      for (const std::string& fixture : test.fixtures) {
        if (std::ranges::find(kMeasuringFixtures, fixture) != kMeasuringFixtures.end()) {
          ++settings.tests[fixture];
        }
      }
    }
  }
  return settings;
}

// Follows the names that tests without an assertion call into their definitions: in the linted
// files, then in the project's test-support modules, kSearchDepth calls deep.
HelperSearch find_helpers(const std::vector<FileEvidence>& files, const Config& config,
                          const ModuleIndex& index, const NameSet& assumed) {
  const auto is_helper = [&](std::string_view name) {
    return is_assertion_helper(name, config.settings.of<Qv003Settings>().assert_helpers);
  };
  HelperSearch search;
  // The files whose flagged tests call each name, and the test modules (linted files other
  // than a conftest.py), whose functions the other test modules do not import.
  std::map<std::string, std::set<std::filesystem::path>> calling_files;
  std::set<std::filesystem::path> test_modules;
  std::map<std::filesystem::path, const FileEvidence*> by_path;
  for (const FileEvidence& file : files) {
    by_path[file.path] = &file;
    if (file.path.filename() != "conftest.py") test_modules.insert(file.path);
    for (const TestEvidence& test : file.tests) {
      if (!test.flagged) continue;
      for (const std::string& callee : test.callees) {
        // A test that only calls another test checks nothing of its own.
        if (!is_helper(callee) && !callee.starts_with("test")) {
          ++search.called_by_flagged[callee];
          calling_files[callee].insert(file.path);
        }
      }
    }
    for (const Definition& definition : file.definitions) {
      search.definitions[definition.name].push_back(definition);
    }
  }
  if (search.called_by_flagged.empty()) return search;

  NameSet looked_up;
  NameSet frontier;
  for (const auto& [name, count] : search.called_by_flagged) frontier.insert(name);
  for (std::size_t depth = 0; depth < kSearchDepth && !frontier.empty(); ++depth) {
    NameSet wanted;
    for (const std::string& name : frontier) {
      if (looked_up.insert(name).second) wanted.insert(name);
    }
    for (Definition& definition : index.definitions(wanted)) {
      search.definitions[definition.name].push_back(std::move(definition));
    }
    NameSet next;
    for (const std::string& name : wanted) {
      const auto found = search.definitions.find(name);
      if (found == search.definitions.end()) continue;
      for (const Definition& definition : found->second) {
        for (const std::string& callee : definition.callees) {
          if (!is_helper(callee) && !looked_up.contains(callee)) next.insert(callee);
        }
      }
    }
    frontier = std::move(next);
  }

  NameSet helpers = config.settings.of<Qv003Settings>().assert_helpers;
  helpers.insert(assumed.begin(), assumed.end());
  const NameSet asserting = asserting_names(search.definitions, helpers);
  const bool pytester = uses_pytester(files);
  for (const auto& [name, count] : search.called_by_flagged) {
    if (is_one_of(name, kWellKnownNames)) continue;
    if (pytester && is_one_of(name, kPytesterAssertions)) {
      search.helpers.insert(name);
      search.pytester.insert(name);
    } else if (is_one_of(name, kPytestCallChecks) && !search.definitions.contains(name)) {
      search.helpers.insert(name);
      search.pytest_checks.insert(name);
    } else if (asserting.contains(name)) {
      // A helper that only test modules define means nothing in a test module without it,
      // where the name may call something else: `repeat` in one file, itertools' in another.
      // A module that imports the name from a defining module calls that helper, and so does
      // one that imports a defining module itself (to call `module.name`), or that imports
      // nothing of the name, with no star import, while the project defines it once, in a
      // support module: a test module's own helper is its own.
      const std::vector<Definition>& defined = search.definitions.at(name);
      std::set<std::filesystem::path> defining;
      const bool local = std::ranges::all_of(defined, [&](const Definition& d) {
        defining.insert(d.path);
        return test_modules.contains(d.path);
      });
      const auto calls_this_helper = [&](const std::filesystem::path& caller) {
        if (defining.contains(caller)) return true;
        const FileEvidence& file = *by_path.at(caller);
        const auto names_defining = [&](std::string_view module) {
          return std::ranges::any_of(defining, [&](const std::filesystem::path& path) {
            return names_module_of(module, caller, path);
          });
        };
        if (const auto imported = file.imports.find(name); imported != file.imports.end()) {
          return imported->second.name == name && names_defining(imported->second.module);
        }
        // A star import may bring the name from another module.
        if (!file.star_imports.empty()) {
          return std::ranges::all_of(file.star_imports, names_defining);
        }
        const bool imports_module =
            std::ranges::any_of(file.imported_modules, names_defining) ||
            std::ranges::any_of(file.imports, [&](const auto& item) {
              const ImportedName& imported = item.second;
              const std::string_view separator = imported.module.ends_with('.') ? "" : ".";
              return names_defining(imported.module + std::string(separator) + imported.name);
            });
        return imports_module ||
               (defined.size() == 1 && !is_test_module_name(defined.front().path));
      };
      if (!local || std::ranges::all_of(calling_files[name], calls_this_helper)) {
        search.helpers.insert(name);
      } else {
        search.collisions.emplace_back(name, count);
      }
    } else if (!search.definitions.contains(name) && has_helper_shape(name)) {
      search.reviewed.emplace_back(name, count);
    }
  }
  return search;
}

}  // namespace quorvel::suggest

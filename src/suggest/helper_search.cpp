#include "suggest/helper_search.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "assertions.h"
#include "directory_walk.h"
#include "file_system.h"
#include "read_file.h"
#include "syntax/parse_arena.h"
#include "utf8.h"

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

// pytest's assertion API for the runs of its `pytester` fixture (`testdir` before it): the
// matchers of a run's output lines and the checks of its outcomes. They are defined in pytest,
// outside the project.
constexpr auto kPytesterAssertions = std::to_array<std::string_view>({
    "fnmatch_lines",
    "fnmatch_lines_random",
    "re_match_lines",
    "re_match_lines_random",
    "no_fnmatch_line",
    "no_re_match_line",
    "assertoutcome",
    "assert_outcomes",
});
// What shows that a suite drives pytest runs: its fixtures and its result classes.
constexpr auto kPytesterMarks = std::to_array<std::string_view>({
    "pytester",
    "testdir",
    "LineMatcher",
    "RunResult",
});

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::ranges::find(names, name) != names.end();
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

std::filesystem::path normal(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

// Whether the directory holds what marks the top of a project, above which no conftest.py
// of it lies.
bool is_project_top(const std::filesystem::path& dir) {
  for (const char* marker : {".git", "pyproject.toml", "setup.py", "setup.cfg", "tox.ini"}) {
    std::error_code error;
    if (std::filesystem::exists(dir / marker, error)) return true;
  }
  return !dir.has_relative_path();
}

// The Python modules a test's helpers may come from: every module below the project root and
// below the top package of each linted file, and the conftest.py files above the linted
// files; the linted files themselves left out. Library code is searched too, since a plugin's
// test helpers often live in it; its own checks of bad input raise errors that are no
// assertion failures, or are preconditions, and so make no helper.
std::vector<std::filesystem::path> project_modules(const std::filesystem::path& project_root,
                                                   const std::vector<FileEvidence>& files) {
  std::set<std::filesystem::path> linted;
  std::set<std::filesystem::path> directories;
  for (const FileEvidence& file : files) {
    const std::filesystem::path path = normal(file.path);
    linted.insert(path);
    directories.insert(path.parent_path());
  }
  std::set<std::filesystem::path> roots{normal(project_root)};
  std::set<std::filesystem::path> modules;
  std::set<std::filesystem::path> seen;
  for (const std::filesystem::path& dir : directories) {
    std::filesystem::path package;
    for (std::filesystem::path at = dir;
         quorvel::is_regular_file(at / "__init__.py") && at.has_relative_path();
         at = at.parent_path()) {
      package = at;
    }
    if (!package.empty()) roots.insert(package);
    for (std::filesystem::path at = dir; seen.insert(at).second; at = at.parent_path()) {
      if (quorvel::is_regular_file(at / "conftest.py")) modules.insert(at / "conftest.py");
      if (is_project_top(at)) break;
    }
  }
  std::vector<std::filesystem::path> walked;
  for (const std::filesystem::path& root : roots) {
    const bool nested = std::ranges::any_of(roots, [&](const std::filesystem::path& other) {
      const std::string above = other.string();
      return other != root && root.string().starts_with(above.ends_with('/') ? above : above + "/");
    });
    if (!nested && quorvel::is_directory(root)) walked.push_back(root);
  }
  for (const std::filesystem::path& root : walked) {
    Result<std::vector<std::string>> found = walk_files(root);
    if (!found) continue;
    for (const std::string& relative : *found) {
      if (relative.ends_with(".py")) modules.insert(root / relative);
    }
  }
  std::vector<std::filesystem::path> result;
  for (const std::filesystem::path& module : modules) {
    if (!linted.contains(module)) result.push_back(module);
  }
  return result;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The names a module's text defines with `def` or `class`, found without parsing it.
std::vector<std::string> defined_names(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string_view keyword : {std::string_view("def "), std::string_view("class ")}) {
    for (std::size_t at = text.find(keyword); at != std::string_view::npos;
         at = text.find(keyword, at + 1)) {
      if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\t' && text[at - 1] != '\n') continue;
      std::size_t end = at + keyword.size();
      while (end < text.size() && is_name_char(text[end])) ++end;
      const std::string_view name = text.substr(at + keyword.size(), end - at - keyword.size());
      // Only classes named like assertions count as definitions of helpers.
      if (!name.empty() && (keyword == "def " || has_helper_shape(name))) names.emplace_back(name);
    }
  }
  return names;
}

// Where the names of the project's modules are defined, looked up lazily.
class ModuleIndex {
 public:
  ModuleIndex(std::vector<std::filesystem::path> modules, const Config& config)
      : modules_(std::move(modules)), config_(config) {
    std::vector<std::vector<std::string>> names(modules_.size());
    tbb::parallel_for(std::size_t{0}, modules_.size(), [&](std::size_t i) {
      Result<std::string> text = read_regular_file(modules_[i]);
      if (text && is_valid_utf8(*text)) names[i] = defined_names(*text);
    });
    for (std::size_t i = 0; i < modules_.size(); ++i) {
      for (std::string& name : names[i]) {
        std::vector<std::size_t>& where = defining_[std::move(name)];
        if (where.empty() || where.back() != i) where.push_back(i);
      }
    }
  }

  // The definitions of `names` in the modules.
  std::vector<Definition> definitions(const NameSet& names) const {
    std::set<std::size_t> chosen;
    for (const std::string& name : names) {
      if (const auto found = defining_.find(name); found != defining_.end()) {
        chosen.insert(found->second.begin(), found->second.end());
      }
    }
    const std::vector<std::size_t> files(chosen.begin(), chosen.end());
    std::vector<std::vector<Definition>> per_file(files.size());
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      Result<std::string> text = read_regular_file(modules_[files[i]]);
      if (!text || !is_valid_utf8(*text)) return;
      const ParseArenaScope arena(text->size());
      const std::optional<SyntaxTree> tree = SyntaxTree::parse(std::move(*text));
      if (tree) per_file[i] = collect_definitions(*tree, modules_[files[i]], config_, &names);
    });
    std::vector<Definition> all;
    for (std::vector<Definition>& found : per_file) {
      std::ranges::move(found, std::back_inserter(all));
    }
    return all;
  }

 private:
  std::vector<std::filesystem::path> modules_;
  const Config& config_;
  std::unordered_map<std::string, std::vector<std::size_t>> defining_;
};

// The names whose every definition asserts, by itself or by calling such a name.
NameSet asserting_names(const DefinitionsByName& definitions, const Config& config) {
  const auto is_helper = [&](std::string_view name) {
    return is_assertion_helper(name, config.assert_helpers);
  };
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
                          const std::filesystem::path& project_root) {
  const auto is_helper = [&](std::string_view name) {
    return is_assertion_helper(name, config.assert_helpers);
  };
  HelperSearch search;
  for (const FileEvidence& file : files) {
    for (const TestEvidence& test : file.tests) {
      if (!test.flagged) continue;
      for (const std::string& callee : test.callees) {
        // A test that only calls another test checks nothing of its own.
        if (!is_helper(callee) && !callee.starts_with("test")) {
          ++search.called_by_flagged[callee];
        }
      }
    }
    for (const Definition& definition : file.definitions) {
      search.definitions[definition.name].push_back(definition);
    }
  }
  if (search.called_by_flagged.empty()) return search;

  const ModuleIndex index(project_modules(project_root, files), config);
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

  const NameSet asserting = asserting_names(search.definitions, config);
  const bool pytester = uses_pytester(files);
  for (const auto& [name, count] : search.called_by_flagged) {
    if (is_one_of(name, kWellKnownNames)) continue;
    if (pytester && is_one_of(name, kPytesterAssertions)) {
      search.helpers.insert(name);
      search.pytester.insert(name);
    } else if (asserting.contains(name)) {
      search.helpers.insert(name);
    } else if (!search.definitions.contains(name) && has_helper_shape(name)) {
      search.reviewed.emplace_back(name, count);
    }
  }
  return search;
}

}  // namespace quorvel::suggest

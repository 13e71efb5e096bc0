#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "rules/finding.h"
#include "rules/qv003_no_assertion.h"
#include "rules/qv005_mystery_guest.h"
#include "syntax/syntax_tree.h"
#include "syntax/tests_in_file.h"

// What suggest-config reads off the linted files and the project's modules.
namespace quorvel::suggest {

// The rules whose settings are suggested.
inline const std::string_view kNoAssertion = QV003NoAssertion{}.code();
inline const std::string_view kMysteryGuest = QV005MysteryGuest{}.code();

// pytest's assertion API for the runs of its `pytester` fixture (`testdir` before it): the
// matchers of a run's output lines and the checks of its outcomes. They are defined in pytest,
// outside the project.
inline constexpr auto kPytesterAssertions = std::to_array<std::string_view>({
    "fnmatch_lines",
    "fnmatch_lines_random",
    "re_match_lines",
    "re_match_lines_random",
    "no_fnmatch_line",
    "no_re_match_line",
    "assertoutcome",
    "assert_outcomes",
});

// A function, or a class named like an assertion, and what its body does.
struct Definition {
  std::string name;
  std::filesystem::path path;
  std::uint32_t line = 0;
  bool asserts = false;  // asserts, raises or fails by itself
  // Makes something for the test rather than checking what it did: a pytest fixture, or one
  // that returns a value on its main path with at most one `assert` on the way; never a
  // helper, whatever it calls, unless its name reads as an assertion. One that asserts only
  // preconditions on its own inputs before its work asserts only through what it calls.
  bool factory = false;
  std::vector<std::string> callees;  // the names it calls otherwise
  // Returns text built from an argument, such as a URL or path joined to a base, and calls
  // nothing but string functions: a test server's `url(path)`.
  bool builds_text = false;
};

// A test of a linted file: its lines, the names it calls and whether it has no assertion.
struct TestEvidence {
  std::uint32_t first_line = 0;
  std::uint32_t last_line = 0;
  std::vector<std::string> callees;
  bool flagged = false;
  bool branches = false;  // holds an if, for, while, try or match statement
  // Has an assert statement or a call of a configured helper outside nested functions, so
  // that it asserts whatever is added.
  bool asserts = false;
  std::vector<std::string> loop_callees;  // the names it calls inside a for loop
  std::vector<std::string> fixtures;      // the parameters pytest fills with fixtures
};

// A literal reported as an external resource, and the call it is a direct argument of.
struct LiteralEvidence {
  std::string content;
  std::optional<std::string> callee;
  bool decorator = false;  // the call is a decorator's
  ResourceShape shape;
};

// A name a file takes from a module with `from MODULE import NAME`; MODULE as written, with
// the leading dots of a relative import.
struct ImportedName {
  std::string module;
  std::string name;
};

// What one linted file shows.
struct FileEvidence {
  std::filesystem::path path;
  std::vector<Finding> findings = {};
  std::vector<Definition> definitions = {};
  std::vector<TestEvidence> tests = {};
  std::vector<LiteralEvidence> literals = {};
  std::map<std::string, ImportedName> imports = {};  // by the name it is called under
  std::vector<std::string> imported_modules = {};    // `import MODULE [as NAME]`
  std::vector<std::string> star_imports = {};        // `from MODULE import *`
};

// Whether `module`, as `from module import ...` writes it in the file `importer`, is the
// module of the file `defining`: the same folders below the importer's for a relative
// import, the same last folders and name for another.
bool names_module_of(std::string_view module, const std::filesystem::path& importer,
                     const std::filesystem::path& defining);

// `assert*`, `check_*`, `verify_*`, `expect_*`, `ensure_*` and their camelCase forms
// (`checkOutput`, `assertJsonEqual`), with leading underscores or not, and the result
// matchers: names that read as assertions.
bool has_helper_shape(std::string_view name);

// The functions of the tree, and its classes named like assertions; only those named in
// `wanted` when it is given.
std::vector<Definition> collect_definitions(const SyntaxTree& tree,
                                            const std::filesystem::path& path, const Config& config,
                                            const NameSet* wanted);

// The definitions, tests and reported literals of one linted file.
FileEvidence gather_evidence(const std::filesystem::path& path, const SyntaxTree& tree,
                             std::span<const TestFunction> tests, std::span<const Finding> findings,
                             const Config& config);

}  // namespace quorvel::suggest

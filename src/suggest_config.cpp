#include "suggest_config.h"

#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ranges>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "assertions.h"
#include "directory_walk.h"
#include "lint.h"
#include "read_file.h"
#include "report.h"
#include "rules/qv005_mystery_guest.h"
#include "syntax/names.h"
#include "syntax/parse_arena.h"
#include "utf8.h"

namespace quorvel {
namespace {

// How many calls deep the search follows a helper into the project's modules: a helper that
// asserts only through a longer chain of calls is not found.
constexpr std::size_t kSearchDepth = 4;

// Methods of the result objects of well-known test libraries that assert what they are told.
constexpr std::array<std::string_view, 7> kResultMatchers = {
    "fnmatch_lines",   "fnmatch_lines_random", "re_match_lines", "re_match_lines_random",
    "no_fnmatch_line", "no_re_match_line",     "assertoutcome",
};
// Names of the helper shapes that run a command or look something up instead of checking it.
constexpr std::array<std::string_view, 3> kNotHelpers = {"check_output", "check_call",
                                                         "check_returncode"};

// Callees never suggested as parse-only, because they open, read, write, fetch, connect or
// run what they are given. Path and its kin (any name ending in "path") are among them on
// purpose: a path object is usually opened next, so only the user can tell that a suite
// merely builds paths.
constexpr std::array<std::string_view, 36> kDeniedCallees = {
    "get",     "post",    "put",         "patch",  "head",   "options", "request",  "run",
    "call",    "system",  "Popen",       "exists", "isdir",  "stat",    "lstat",    "listdir",
    "scandir", "walk",    "glob",        "iglob",  "chdir",  "mkdir",   "makedirs", "rmdir",
    "rmtree",  "copy",    "copytree",    "move",   "rename", "symlink", "chmod",    "chown",
    "access",  "resolve", "urlretrieve", "spawn",
};
// Parts of names that mark a callee as doing input or output, compared in lower case.
constexpr std::array<std::string_view, 18> kDeniedNameParts = {
    "open", "load", "read", "write", "fetch", "connect", "download", "upload", "socket",
    "file", "save", "dump", "send",  "exec",  "mount",   "remove",   "delete", "unlink",
};
// Functions of the language and its standard library that only compute a value from a path or
// URL text: string methods, the lexical functions of os.path and URL quoting.
constexpr std::array<std::string_view, 31> kValueFunctions = {
    "startswith",   "endswith", "strip",     "lstrip",     "rstrip",       "replace",
    "split",        "rsplit",   "partition", "rpartition", "removeprefix", "removesuffix",
    "format",       "encode",   "join",      "splitext",   "splitdrive",   "splitroot",
    "basename",     "dirname",  "normpath",  "normcase",   "isabs",        "commonpath",
    "commonprefix", "quote",    "unquote",   "quote_plus", "unquote_plus", "urlencode",
    "fspath",
};
// Calls that register a URL rule, whose first argument is a route, not a resource.
constexpr std::array<std::string_view, 7> kRouteRegistrations = {
    "route",     "add_url_rule",    "add_route",           "add_api_route",
    "api_route", "websocket_route", "add_websocket_route",
};
// The documentation domains reserved by RFC 2606 that resolve, and so need a prefix.
constexpr std::array<std::string_view, 6> kDocumentationHosts = {
    "example.com",     "example.net",     "example.org",
    "www.example.com", "www.example.net", "www.example.org",
};

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::ranges::find(names, name) != names.end();
}

// `assert*`, `check_*`, `verify_*`, `expect_*` (with leading underscores or not) and the
// result matchers: names that read as assertions.
bool has_helper_shape(std::string_view name) {
  if (is_one_of(name, kResultMatchers)) return true;
  if (is_one_of(name, kNotHelpers)) return false;
  while (name.starts_with('_')) name.remove_prefix(1);
  return name.starts_with("assert") || name.starts_with("Assert") || name.starts_with("check_") ||
         name.starts_with("verify_") || name.starts_with("expect_");
}

bool is_denied_callee(std::string_view name) {
  if (is_one_of(name, kDeniedCallees)) return true;
  const std::string lowered = ascii_lower(name);
  if (lowered.ends_with("path")) return true;
  return std::ranges::any_of(kDeniedNameParts, [&](std::string_view part) {
    return lowered.find(part) != std::string::npos;
  });
}

// A class name used as a constructor.
bool is_constructor_name(std::string_view name) {
  return !name.empty() && name.front() >= 'A' && name.front() <= 'Z';
}

// The prefix of `content` that names one documentation domain and nothing more, if it is a
// URL on one.
std::optional<std::string> documentation_prefix(std::string_view content) {
  for (const std::string_view scheme :
       {std::string_view("http://"), std::string_view("https://")}) {
    if (!content.starts_with(scheme)) continue;
    const std::string_view rest = content.substr(scheme.size());
    for (const std::string_view host : kDocumentationHosts) {
      if (!rest.starts_with(host)) continue;
      std::string prefix = std::string(scheme) + std::string(host);
      if (rest.size() == host.size()) return prefix;
      const char next = rest[host.size()];
      if (next == '/' || next == ':' || next == '?' || next == '#') return prefix + next;
    }
  }
  return std::nullopt;
}

// A function, or a class named like an assertion, and what its body does.
struct Definition {
  std::string name;
  std::filesystem::path path;
  std::uint32_t line = 0;
  bool asserts = false;              // asserts, raises or fails by itself
  std::vector<std::string> callees;  // the names it calls otherwise
};

// A raise of an assertion failure: AssertionError, pytest's Failed, a TestCase's
// failureException and the like. Code under test raises ValueError and its kin on bad input,
// which makes it no assertion helper.
bool is_asserting_raise(const SyntaxTree& tree, Node raise) {
  const std::optional<Node> raised = tree.first_named_child(raise);
  if (!raised) return false;
  const std::optional<std::string_view> name =
      tree.is_kind(*raised, "call") ? callee_name(tree, *raised) : final_identifier(tree, *raised);
  if (!name) return false;
  const std::string lowered = ascii_lower(*name);
  return lowered.find("assert") != std::string::npos || lowered.find("fail") != std::string::npos;
}

Definition describe_definition(const SyntaxTree& tree, Node definition, std::string name,
                               const std::filesystem::path& path, const Config& config) {
  Definition described{.name = std::move(name),
                       .path = path,
                       .line = tree.start_point(definition).row + 1,
                       .asserts = false,
                       .callees = {}};
  const std::optional<Node> body = tree.field_child(definition, "body");
  if (!body) return described;
  std::set<std::string_view> callees;
  tree.walk(*body, [&](Node node) {
    const std::string_view k = tree.kind(node);
    if (k == "assert_statement" || (k == "raise_statement" && is_asserting_raise(tree, node)) ||
        (k == "with_statement" && is_raises_block(tree, node))) {
      described.asserts = true;
    } else if (k == "call") {
      if (const std::optional<std::string_view> callee = callee_name(tree, node)) {
        if (is_assertion_helper(*callee, config.assert_helpers)) {
          described.asserts = true;
        } else {
          callees.insert(*callee);
        }
      }
    }
    return described.asserts;
  });
  if (!described.asserts) described.callees.assign(callees.begin(), callees.end());
  return described;
}

// The functions of the tree, and its classes named like assertions; only those named in
// `wanted` when it is given.
std::vector<Definition> collect_definitions(const SyntaxTree& tree,
                                            const std::filesystem::path& path, const Config& config,
                                            const NameSet* wanted) {
  std::vector<Definition> found;
  tree.walk(tree.root(), [&](Node node) {
    const std::string_view k = tree.kind(node);
    if (k != "function_definition" && k != "class_definition") return false;
    const std::optional<Node> name_node = tree.field_child(node, "name");
    const std::optional<std::string_view> name =
        name_node ? tree.text(*name_node) : std::optional<std::string_view>();
    if (!name || (wanted && !wanted->contains(*name))) return false;
    if (k == "class_definition" && !has_helper_shape(*name)) return false;
    found.push_back(describe_definition(tree, node, std::string(*name), path, config));
    return false;
  });
  return found;
}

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
};

// A literal reported as an external resource, and the call it is a direct argument of.
struct LiteralEvidence {
  std::string content;
  std::optional<std::string> callee;
  bool decorator = false;  // the call is a decorator's
};

// What one linted file shows.
struct FileEvidence {
  std::filesystem::path path;
  std::vector<Finding> findings;
  std::vector<Definition> definitions;
  std::vector<TestEvidence> tests;
  std::vector<LiteralEvidence> literals;
};

LiteralEvidence describe_literal(const SyntaxTree& tree, Node literal) {
  LiteralEvidence evidence;
  evidence.content = std::string(literal_content(tree, literal).value_or(""));
  Node wrapped = literal;
  while (const std::optional<Node> parent = tree.parent(wrapped)) {
    if (!tree.is_kind(*parent, "parenthesized_expression")) break;
    wrapped = *parent;
  }
  const std::optional<Node> arguments = tree.parent(wrapped);
  if (!arguments || !tree.is_kind(*arguments, "argument_list")) return evidence;
  const std::optional<Node> call = tree.parent(*arguments);
  if (!call || !tree.is_kind(*call, "call")) return evidence;
  if (const std::optional<std::string_view> callee = callee_name(tree, *call)) {
    evidence.callee = std::string(*callee);
  }
  const std::optional<Node> above = tree.parent(*call);
  evidence.decorator = above && tree.is_kind(*above, "decorator");
  return evidence;
}

bool starts_at(const SyntaxTree& tree, Node node, const Finding& finding) {
  const TSPoint start = tree.start_point(node);
  return start.row + 1 == finding.line && start.column + 1 == finding.column;
}

// Whether the node lies in a for loop below `body`.
bool in_loop(const SyntaxTree& tree, Node node, Node body) {
  for (std::optional<Node> at = tree.parent(node); at && *at != body; at = tree.parent(*at)) {
    if (tree.is_kind(*at, "for_statement")) return true;
  }
  return false;
}

FileEvidence gather_evidence(const std::filesystem::path& path, const SyntaxTree& tree,
                             std::span<const TestFunction> tests, std::span<const Finding> findings,
                             const Config& config) {
  FileEvidence evidence{.path = path,
                        .findings = {findings.begin(), findings.end()},
                        .definitions = collect_definitions(tree, path, config, nullptr),
                        .tests = {},
                        .literals = {}};
  for (const TestFunction& test : tests) {
    TestEvidence described;
    described.first_line = tree.start_point(test.node).row + 1;
    described.last_line = ts_node_end_point(tree.entries()[test.node.position].node).row + 1;
    std::set<std::string_view> callees;
    std::set<std::string_view> loop_callees;
    for (const BodyNode& candidate : test.body_nodes) {
      if (candidate.kind == BodyNode::Kind::Call && candidate.callee) {
        callees.insert(*candidate.callee);
        if (test.body && in_loop(tree, candidate.node, *test.body)) {
          loop_callees.insert(*candidate.callee);
        }
      }
      described.branches |= candidate.kind == BodyNode::Kind::Branch;
      described.asserts |=
          !candidate.nested && (candidate.kind == BodyNode::Kind::Assert ||
                                (candidate.kind == BodyNode::Kind::Call && candidate.callee &&
                                 is_assertion_helper(*candidate.callee, config.assert_helpers)));
    }
    described.callees.assign(callees.begin(), callees.end());
    described.loop_callees.assign(loop_callees.begin(), loop_callees.end());
    described.flagged = std::ranges::any_of(findings, [&](const Finding& finding) {
      return finding.code == "QV003" && starts_at(tree, test.node, finding);
    });
    evidence.tests.push_back(std::move(described));
  }
  for (const Finding& finding : findings) {
    if (finding.code != "QV005") continue;
    for (const TestFunction& test : tests) {
      const auto literal = std::ranges::find_if(test.body_nodes, [&](const BodyNode& candidate) {
        return candidate.kind == BodyNode::Kind::String && starts_at(tree, candidate.node, finding);
      });
      if (literal != test.body_nodes.end()) {
        evidence.literals.push_back(describe_literal(tree, literal->node));
        break;
      }
    }
  }
  return evidence;
}

bool is_directory_at(const std::filesystem::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_regular(const std::filesystem::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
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

// Whether a module, by its path below its root, is there for the tests: a directory or file
// with a word beginning with "test" ("tests", "_testing", "test_utils") or named "conftest".
// Functions elsewhere are the code under test, whose own checks make no test assert.
bool is_test_support(std::string_view relative) {
  const std::string lowered = ascii_lower(relative);
  std::size_t word = 0;
  for (std::size_t at = 0; at <= lowered.size(); ++at) {
    if (at < lowered.size() && lowered[at] != '/' && lowered[at] != '_' && lowered[at] != '.') {
      continue;
    }
    const std::string_view text = std::string_view(lowered).substr(word, at - word);
    if (text.starts_with("test") || text == "conftest") return true;
    word = at + 1;
  }
  return false;
}

// The Python modules a test's helpers may come from: the test-support modules below the
// project root and below the top package of each linted file, and the conftest.py files above
// the linted files; the linted files themselves left out.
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
    for (std::filesystem::path at = dir; is_regular(at / "__init__.py") && at.has_relative_path();
         at = at.parent_path()) {
      package = at;
    }
    if (!package.empty()) roots.insert(package);
    for (std::filesystem::path at = dir; seen.insert(at).second; at = at.parent_path()) {
      if (is_regular(at / "conftest.py")) modules.insert(at / "conftest.py");
      if (is_project_top(at)) break;
    }
  }
  std::vector<std::filesystem::path> walked;
  for (const std::filesystem::path& root : roots) {
    const bool nested = std::ranges::any_of(roots, [&](const std::filesystem::path& other) {
      const std::string above = other.string();
      return other != root && root.string().starts_with(above.ends_with('/') ? above : above + "/");
    });
    if (!nested && is_directory_at(root)) walked.push_back(root);
  }
  for (const std::filesystem::path& root : walked) {
    Result<std::vector<std::string>> found = walk_files(root);
    if (!found) continue;
    for (const std::string& relative : *found) {
      if (relative.ends_with(".py") && is_test_support(relative)) modules.insert(root / relative);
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

using DefinitionsByName = std::unordered_map<std::string, std::vector<Definition>>;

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

// A suggested entry with its evidence, or a commented one to review.
struct Entry {
  std::string value;
  std::string evidence;
  bool commented = false;
};

// Where the block goes: the configuration file in use, else the nearest pyproject.toml
// above the start of discovery, else a new one there.
struct Home {
  std::filesystem::path file;
  bool quorvel_toml = false;
  bool exists = false;
};

Home configuration_home(const Config& config, const std::filesystem::path& start) {
  if (!config.file.empty()) {
    return Home{config.file, config.file.filename() == "quorvel.toml", true};
  }
  for (std::filesystem::path dir = start;; dir = dir.parent_path()) {
    if (is_regular(dir / "pyproject.toml")) return Home{dir / "pyproject.toml", false, true};
    if (!dir.has_relative_path()) break;
  }
  return Home{start / "pyproject.toml", false, false};
}

std::string toml_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string count_of(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

void render_list(std::string& out, std::string_view key, const std::vector<Entry>& entries) {
  out += std::string(key) + " = [\n";
  for (const Entry& entry : entries) {
    out += entry.commented ? "    # " : "    ";
    out += toml_string(entry.value) + ",  # " + entry.evidence + "\n";
  }
  out += "]\n";
}

// The per-file counts of findings by rule code.
std::map<std::string_view, std::size_t> count_by_rule(std::span<const Finding> findings) {
  std::map<std::string_view, std::size_t> counts;
  for (const Finding& finding : findings) ++counts[finding.code];
  return counts;
}

bool finding_order(const Finding& a, const Finding& b) {
  return std::tie(a.line, a.column, a.code, a.message) <
         std::tie(b.line, b.column, b.code, b.message);
}

// The findings of `now` that `before` did not have.
std::vector<Finding> appeared(std::vector<Finding> before, std::vector<Finding> now) {
  std::ranges::sort(before, finding_order);
  std::ranges::sort(now, finding_order);
  std::vector<Finding> fresh;
  std::ranges::set_difference(now, before, std::back_inserter(fresh), finding_order);
  return fresh;
}

// The assertion helpers that the tests without an assertion call, and what the search found.
struct HelperSearch {
  std::map<std::string, std::size_t> called_by_flagged;  // name: how many such tests call it
  DefinitionsByName definitions;
  NameSet helpers;                                            // to suggest
  std::vector<std::pair<std::string, std::size_t>> reviewed;  // named like helpers, not found
};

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
        if (!is_helper(callee)) ++search.called_by_flagged[callee];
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
  for (const auto& [name, count] : search.called_by_flagged) {
    if (asserting.contains(name)) {
      search.helpers.insert(name);
    } else if (!search.definitions.contains(name) && has_helper_shape(name)) {
      search.reviewed.emplace_back(name, count);
    }
  }
  return search;
}

// The mystery-guest settings that the reported literals call for.
struct LiteralSettings {
  std::vector<std::string> prefixes;  // to suggest, sorted
  std::map<std::string, std::size_t> by_prefix;
  // The callees the other literals are direct arguments of, most findings first.
  std::vector<std::pair<std::string, std::size_t>> ranked;
  // Why a callee builds a value from its argument; absent for the ones to review.
  std::map<std::string, std::string_view> shapes;
  NameSet callees;               // to suggest
  std::size_t left_to_user = 0;  // findings that are arguments of Path and its kin
};

std::optional<std::string> prefix_of(std::string_view content,
                                     const std::vector<std::string>& prefixes) {
  for (const std::string& prefix : prefixes) {
    if (content.starts_with(prefix)) return prefix;
  }
  return std::nullopt;
}

LiteralSettings find_literal_settings(const std::vector<FileEvidence>& files,
                                      const Config& config) {
  LiteralSettings settings;
  for (const FileEvidence& file : files) {
    for (const LiteralEvidence& literal : file.literals) {
      const std::optional<std::string> prefix = documentation_prefix(literal.content);
      if (prefix && std::ranges::find(settings.prefixes, *prefix) == settings.prefixes.end()) {
        settings.prefixes.push_back(*prefix);
      }
    }
  }
  // A bare domain covers its longer forms.
  const std::vector<std::string> found = settings.prefixes;
  std::erase_if(settings.prefixes, [&](const std::string& prefix) {
    return std::ranges::any_of(found, [&](const std::string& other) {
      return other != prefix && prefix.starts_with(other);
    });
  });
  std::ranges::sort(settings.prefixes);

  std::map<std::string, std::size_t> by_callee;
  NameSet decorators;
  for (const FileEvidence& file : files) {
    for (const LiteralEvidence& literal : file.literals) {
      if (const std::optional<std::string> prefix = prefix_of(literal.content, settings.prefixes)) {
        ++settings.by_prefix[*prefix];
      } else if (literal.callee && is_denied_callee(*literal.callee)) {
        if (ascii_lower(*literal.callee).ends_with("path")) ++settings.left_to_user;
      } else if (literal.callee) {
        ++by_callee[*literal.callee];
        if (literal.decorator) decorators.insert(*literal.callee);
      }
    }
  }
  settings.ranked.assign(by_callee.begin(), by_callee.end());
  std::ranges::stable_sort(settings.ranked,
                           [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [name, count] : settings.ranked) {
    std::optional<std::string_view> shape;
    if (is_constructor_name(name)) {
      shape = "constructor";
    } else if (decorators.contains(name)) {
      shape = "decorator call";
    } else if (is_one_of(name, kRouteRegistrations)) {
      shape = "URL rule registration";
    } else if (is_one_of(name, kValueFunctions)) {
      shape = "computes a value from the text";
    } else if (is_assertion_helper(name, config.assert_helpers)) {
      shape = "assertion: compares its arguments";
    }
    if (shape) {
      settings.shapes[name] = *shape;
      settings.callees.insert(name);
    }
  }
  return settings;
}

// The findings per rule with the suggestion applied, and the helpers left out on the way.
struct Applied {
  std::map<std::string_view, std::size_t> after;
  std::map<std::string, std::string> left_out;  // helper: why
};

// Applies the suggestion and lints again what it can change. The rules read these settings
// only for the names a test calls and the literals they report, so a file can change only
// where a test calls a new helper in a way that matters (see `calls_in_scope`), or where a
// reported literal is under a new prefix or a direct argument of a new callee. A helper that makes
// a finding appear is left out, and the files that call it are linted once more.
template <class Shown>
Result<Applied> apply_suggestion(const std::vector<FileEvidence>& files,
                                 std::span<const Finding> findings, const Config& config,
                                 HelperSearch& search, LiteralSettings& settings, Shown&& shown) {
  NameSet& helpers = search.helpers;
  // Whether a test's findings can change when `names` become helpers: its no-assertion finding
  // can go; and where it has a branch, a conditional-test-logic finding can appear when it
  // asserts only through them, or go when a loop of it calls them.
  const auto calls_in_scope = [](const TestEvidence& test, const NameSet& names) {
    const auto calls = [&](const std::vector<std::string>& callees) {
      return std::ranges::any_of(callees,
                                 [&](const std::string& callee) { return names.contains(callee); });
    };
    if (!test.flagged && !test.branches) return false;
    return calls(test.asserts ? test.loop_callees : test.callees);
  };
  const auto changes = [&](const FileEvidence& file) {
    return std::ranges::any_of(
               file.tests,
               [&](const TestEvidence& test) { return calls_in_scope(test, helpers); }) ||
           std::ranges::any_of(file.literals, [&](const LiteralEvidence& literal) {
             return prefix_of(literal.content, settings.prefixes) ||
                    (literal.callee && settings.callees.contains(*literal.callee));
           });
  };
  // Findings can appear only where a test with a branch comes to assert through a new helper.
  // Those files go first, until no helper is left out any more, so that the others are
  // linted once, with the helpers that stay.
  const auto may_gain = [&](const FileEvidence& file) {
    return std::ranges::any_of(file.tests, [&](const TestEvidence& test) {
      return test.branches && !test.asserts &&
             std::ranges::any_of(
                 test.callees, [&](const std::string& callee) { return helpers.contains(callee); });
    });
  };
  bool probing = true;
  Applied applied;
  std::unordered_map<std::size_t, std::vector<Finding>> relinted;
  for (;;) {
    Config suggested = config;
    suggested.assert_helpers.insert(helpers.begin(), helpers.end());
    suggested.pure_callees.insert(settings.callees.begin(), settings.callees.end());
    suggested.allowed_prefixes.insert(suggested.allowed_prefixes.end(), settings.prefixes.begin(),
                                      settings.prefixes.end());
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!relinted.contains(i) && (probing ? may_gain(files[i]) : changes(files[i]))) {
        pending.push_back(i);
      }
    }
    std::vector<Result<std::vector<Finding>>> linted(pending.size(), std::vector<Finding>{});
    tbb::parallel_for(std::size_t{0}, pending.size(), [&](std::size_t i) {
      linted[i] = lint_file(files[pending[i]].path, suggested, rule_registry());
    });
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (!linted[i]) {
        Error error = std::move(linted[i].error());
        error.chain.insert(error.chain.begin(),
                           {"running lint", "reading " + files[pending[i]].path.string()});
        return std::unexpected(std::move(error));
      }
      relinted[pending[i]] = std::move(*linted[i]);
    }
    // A helper that makes a test assert can take it out of an exemption that only tests
    // without an assertion have. Of the new helpers such a test calls, the one fewest tests
    // need is left out first.
    NameSet dropped;
    bool unexplained = false;
    for (std::size_t index = 0; index < files.size(); ++index) {
      const auto relinted_file = relinted.find(index);
      if (relinted_file == relinted.end()) continue;
      const FileEvidence& file = files[index];
      for (const Finding& fresh : appeared(file.findings, relinted_file->second)) {
        std::optional<std::string> culprit;
        for (const TestEvidence& test : file.tests) {
          if (fresh.line < test.first_line || fresh.line > test.last_line) continue;
          for (const std::string& callee : test.callees) {
            if (helpers.contains(callee) && (!culprit || search.called_by_flagged[callee] <
                                                             search.called_by_flagged[*culprit])) {
              culprit = callee;
            }
          }
        }
        if (!culprit) {
          unexplained = true;
        } else if (dropped.insert(*culprit).second) {
          applied.left_out[*culprit] = "left out: makes a " + std::string(fresh.code) +
                                       " finding appear at " + shown(file.path) + ":" +
                                       std::to_string(fresh.line);
        }
      }
    }
    if (unexplained) {
      // Only helpers can make findings appear; should anything else, nothing is suggested.
      helpers.clear();
      settings.callees.clear();
      settings.prefixes.clear();
      relinted.clear();
      continue;
    }
    if (dropped.empty()) {
      if (!probing) break;
      probing = false;
      continue;
    }
    for (const std::string& name : dropped) helpers.erase(name);
    std::erase_if(relinted, [&](const auto& entry) {
      return std::ranges::any_of(files[entry.first].tests, [&](const TestEvidence& test) {
        return calls_in_scope(test, dropped);
      });
    });
  }
  applied.after = count_by_rule(findings);
  for (const auto& [index, relinted_findings] : relinted) {
    for (const auto& [code, count] : count_by_rule(files[index].findings)) {
      applied.after[code] -= count;
    }
    for (const auto& [code, count] : count_by_rule(relinted_findings)) applied.after[code] += count;
  }
  return applied;
}

// The names of `configured` that are not built in, sorted.
template <std::size_t N>
std::vector<std::string> configured_extras(const NameSet& configured,
                                           const std::array<std::string_view, N>& built_in) {
  std::vector<std::string> extras;
  for (const std::string& name : configured) {
    if (!is_one_of(name, built_in)) extras.push_back(name);
  }
  std::ranges::sort(extras);
  return extras;
}

}  // namespace

Result<std::string> suggest_config(const std::vector<std::filesystem::path>& targets,
                                   const Config& config,
                                   const std::filesystem::path& display_root) {
  std::mutex gathered_lock;
  std::vector<FileEvidence> files;
  const FileInspector inspect = [&](const std::filesystem::path& path, const SyntaxTree& tree,
                                    std::span<const TestFunction> tests,
                                    std::span<const Finding> findings) {
    FileEvidence evidence = gather_evidence(path, tree, tests, findings, config);
    const std::lock_guard lock(gathered_lock);
    files.push_back(std::move(evidence));
  };
  Result<ScanResult> scanned = scan(targets, config, nullptr, nullptr, &inspect);
  if (!scanned) return with_context("running lint", std::move(scanned.error()));
  std::ranges::sort(files, {}, &FileEvidence::path);

  const auto shown = [&](const std::filesystem::path& path) {
    return display_path(path, display_root).string();
  };
  const Home home = configuration_home(config, config_start_path(targets.front()));
  HelperSearch search =
      find_helpers(files, config, home.file.has_parent_path() ? home.file.parent_path() : ".");
  LiteralSettings settings = find_literal_settings(files, config);
  Result<Applied> applied =
      apply_suggestion(files, scanned->findings, config, search, settings, shown);
  if (!applied) return std::unexpected(std::move(applied.error()));

  std::string out =
      "# quorvel suggest-config: " + count_of(scanned->files_scanned, "file", "files") +
      " scanned.\n" + "# Findings now -> with this configuration applied:\n";
  const std::map<std::string_view, std::size_t> before = count_by_rule(scanned->findings);
  for (const Rule* rule : rule_registry()) {
    const std::size_t now = before.contains(rule->code()) ? before.at(rule->code()) : 0;
    const std::size_t then =
        applied->after.contains(rule->code()) ? applied->after.at(rule->code()) : 0;
    if (now == 0 && then == 0 && rule->code() != "QV003" && rule->code() != "QV005") continue;
    out += "#   " + std::string(rule->code()) + " " + std::string(rule->name()) + ": " +
           std::to_string(now) + " -> " + std::to_string(then) + "\n";
  }

  std::vector<Entry> helper_entries;
  for (const std::string& name : configured_extras(config.assert_helpers, BUILTIN_ASSERT_HELPERS)) {
    helper_entries.push_back({name, "configured", false});
  }
  for (const auto& [name, count] : search.called_by_flagged) {
    if (!search.helpers.contains(name)) continue;
    const Definition& first = search.definitions.at(name).front();
    helper_entries.push_back(
        {name,
         "asserts; defined at " + shown(first.path) + ":" + std::to_string(first.line) +
             "; called by " + count_of(count, "test", "tests") + " reported without an assertion",
         false});
  }
  for (const auto& [name, reason] : applied->left_out) {
    helper_entries.push_back({name, reason, true});
  }
  for (const auto& [name, count] : search.reviewed) {
    helper_entries.push_back({name,
                              "review: named like an assertion, no definition found; called by " +
                                  count_of(count, "test", "tests") +
                                  " reported without an assertion",
                              true});
  }

  std::vector<Entry> prefix_entries;
  for (const std::string& prefix : config.allowed_prefixes) {
    prefix_entries.push_back({prefix, "configured", false});
  }
  for (const std::string& prefix : settings.prefixes) {
    prefix_entries.push_back({prefix,
                              "documentation domain reserved by RFC 2606; " +
                                  count_of(settings.by_prefix[prefix], "finding", "findings"),
                              false});
  }
  std::vector<Entry> callee_entries;
  for (const std::string& name : configured_extras(config.pure_callees, BUILTIN_PURE_CALLEES)) {
    callee_entries.push_back({name, "configured", false});
  }
  for (const auto& [name, count] : settings.ranked) {
    const std::string removed =
        count_of(count, "finding is a direct argument", "findings are direct arguments");
    if (settings.callees.contains(name)) {
      callee_entries.push_back({name, std::string(settings.shapes[name]) + "; " + removed, false});
    } else {
      callee_entries.push_back(
          {name, "review: a function, not known to only build a value; " + removed, true});
    }
  }

  if (helper_entries.empty() && prefix_entries.empty() && callee_entries.empty() &&
      settings.left_to_user == 0) {
    return out + "# Nothing to suggest.\n";
  }
  const std::string table_prefix = home.quorvel_toml ? "" : "tool.quorvel.";
  out += "#\n# Paste into " + shown(home.file) + (home.exists ? "" : " (a new file)") +
         (home.quorvel_toml ? "" : ", in the [tool.quorvel] table") +
         ".\n# Where a table below exists already, replace its lists: they keep what is "
         "configured.\n";
  if (!helper_entries.empty()) {
    out += "\n[" + table_prefix + "rules.QV003]\n";
    render_list(out, "extra_helpers", helper_entries);
  }
  if (!prefix_entries.empty() || !callee_entries.empty() || settings.left_to_user > 0) {
    out += "\n[" + table_prefix + "rules.QV005]\n";
    if (!prefix_entries.empty()) render_list(out, "allowed_prefixes", prefix_entries);
    if (!callee_entries.empty()) render_list(out, "extra_pure_callees", callee_entries);
    if (settings.left_to_user > 0) {
      out +=
          "# Path and path-like calls are left out on purpose, since a path is usually opened\n"
          "# next: add \"Path\" yourself if the suite only builds paths (" +
          count_of(settings.left_to_user, "finding is a direct argument",
                   "findings are direct arguments") +
          " of one).\n";
    }
  }
  return out;
}

}  // namespace quorvel

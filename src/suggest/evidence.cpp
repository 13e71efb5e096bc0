#include "suggest/evidence.h"

#include <algorithm>
#include <array>
#include <set>

#include "base/name_set.h"
#include "rules/assertions.h"
#include "rules/qv005_mystery_guest.h"
#include "syntax/names.h"
#include "text/utf8.h"

namespace quorvel::suggest {
namespace {

// Names of the helper shapes that run a command or look something up instead of checking it.
constexpr std::array<std::string_view, 3> kNotHelpers = {"check_output", "check_call",
                                                         "check_returncode"};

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

// Names a condition may read besides the parameters and still only check them.
constexpr auto kBuiltinTypes = std::to_array<std::string_view>({
    "bool",
    "bytes",
    "dict",
    "float",
    "frozenset",
    "int",
    "list",
    "object",
    "set",
    "str",
    "tuple",
    "type",
});

// Visits the nodes of a function body's own code, not those of functions and classes nested in
// it, until `visit` returns true; whether it did.
template <class Visit>
bool walk_own_code(const SyntaxTree& tree, Node body, Visit&& visit) {
  return tree.walk_pruned(
      body,
      [&](Node node) {
        return !tree.is_kind(node, "function_definition") && !tree.is_kind(node, "lambda") &&
               !tree.is_kind(node, "class_definition");
      },
      visit);
}

// The names of the function's parameters, `self` and `*args` among them.
std::set<std::string_view> parameter_names(const SyntaxTree& tree, Node function) {
  std::set<std::string_view> names;
  const std::optional<Node> parameters = tree.field_child(function, "parameters");
  if (!parameters) return names;
  tree.any_named_child(*parameters, [&](Node parameter) {
    std::optional<Node> name = tree.field_child(parameter, "name");
    if (tree.is_kind(parameter, "identifier")) {
      name = parameter;
    } else if (!name) {
      name = tree.first_named_child(parameter);
    }
    if (name && tree.is_kind(*name, "identifier")) {
      if (const std::optional<std::string_view> text = tree.text(*name)) names.insert(*text);
    }
    return false;
  });
  return names;
}

// Whether every name the expression reads is a parameter: names called, attributes and
// keywords are not read, and neither are the builtin types.
bool reads_only(const SyntaxTree& tree, Node expression,
                const std::set<std::string_view>& parameters) {
  return !tree.walk(expression, [&](Node node) {
    if (!tree.is_kind(node, "identifier")) return false;
    const std::optional<Node> parent = tree.parent(node);
    if (parent) {
      for (const auto& [kind, field] :
           {std::pair{"call", "function"}, std::pair{"attribute", "attribute"},
            std::pair{"keyword_argument", "name"}}) {
        if (tree.is_kind(*parent, kind) && tree.field_child(*parent, field) == node) return false;
      }
    }
    const std::optional<std::string_view> text = tree.text(node);
    return !text || (!parameters.contains(*text) && !is_one_of(*text, kBuiltinTypes));
  });
}

// Whether a statement of the body itself, outside any branch or loop, returns or yields a
// value other than None.
bool returns_on_main_path(const SyntaxTree& tree, Node body) {
  return tree.any_named_child(body, [&](Node statement) {
    if (tree.is_kind(statement, "return_statement")) {
      const std::optional<Node> value = tree.first_named_child(statement);
      return value && !tree.is_kind(*value, "none");
    }
    if (!tree.is_kind(statement, "expression_statement")) return false;
    const std::optional<Node> expression = tree.first_named_child(statement);
    return expression &&
           (tree.is_kind(*expression, "yield") ||
            (tree.is_kind(*expression, "assignment") && tree.field_child(*expression, "right") &&
             tree.is_kind(*tree.field_child(*expression, "right"), "yield")));
  });
}

// Whether a statement of the body is a guard: an assert, or an if whose body raises.
bool is_guard_statement(const SyntaxTree& tree, Node statement) {
  if (tree.is_kind(statement, "assert_statement")) return true;
  if (!tree.is_kind(statement, "if_statement")) return false;
  const std::optional<Node> block = tree.field_child(statement, "consequence");
  return block && tree.any_named_child(
                      *block, [&](Node inner) { return tree.is_kind(inner, "raise_statement"); });
}

// Whether the body does work besides its guards, comments and docstring.
bool works_beyond_guards(const SyntaxTree& tree, Node body) {
  return tree.any_named_child(body, [&](Node statement) {
    return !tree.is_kind(statement, "comment") && !is_docstring_statement(tree, statement) &&
           !is_guard_statement(tree, statement);
  });
}

// The condition under which a guard at the top of the function fails: an `assert`, or an
// `if` whose body raises, among the first statements of the body, before anything but other
// guards, comments and the docstring. None for an assertion anywhere else.
std::optional<Node> guard_condition(const SyntaxTree& tree, Node assertion, Node body) {
  Node guard = assertion;
  std::optional<Node> condition;
  if (tree.is_kind(assertion, "assert_statement")) {
    condition = tree.first_named_child(assertion);
  } else {
    const std::optional<Node> block = tree.parent(assertion);
    const std::optional<Node> branch = block ? tree.parent(*block) : std::nullopt;
    if (!branch || !tree.is_kind(*branch, "if_statement") ||
        tree.field_child(*branch, "consequence") != block) {
      return std::nullopt;
    }
    guard = *branch;
    condition = tree.field_child(*branch, "condition");
  }
  if (tree.parent(guard) != body) return std::nullopt;
  bool leading = true;
  tree.any_named_child(body, [&](Node statement) {
    if (statement == guard) return true;
    leading = tree.is_kind(statement, "comment") || tree.is_kind(statement, "assert_statement") ||
              tree.is_kind(statement, "if_statement") || is_docstring_statement(tree, statement);
    return !leading;
  });
  return leading ? condition : std::nullopt;
}

// Calls that only build or take apart text.
constexpr auto kTextCalls = std::to_array<std::string_view>({
    "endswith",
    "format",
    "isinstance",
    "join",
    "len",
    "lstrip",
    "quote",
    "replace",
    "rstrip",
    "startswith",
    "str",
    "strip",
    "urljoin",
});

// Whether every value the function returns is text built from one of its arguments (not its
// receiver): a concatenation, a formatted string or a join, and whether it calls nothing but
// text functions.
bool builds_text(const SyntaxTree& tree, Node definition, Node body) {
  std::set<std::string_view> arguments = parameter_names(tree, definition);
  arguments.erase("self");
  arguments.erase("cls");
  if (arguments.empty()) return false;
  const auto reads_argument = [&](Node expression) {
    return tree.walk(expression, [&](Node node) {
      const std::optional<std::string_view> text =
          tree.is_kind(node, "identifier") ? tree.text(node) : std::nullopt;
      return text && arguments.contains(*text);
    });
  };
  const auto is_built_text = [&](Node value) {
    const std::string_view kind = tree.kind(value);
    const bool text_shape =
        kind == "binary_operator" ||
        (kind == "string" &&
         tree.any_named_child(value, [&](Node c) { return tree.is_kind(c, "interpolation"); })) ||
        (kind == "call" && callee_name(tree, value) &&
         is_one_of(*callee_name(tree, value), kTextCalls));
    return text_shape && reads_argument(value);
  };
  bool returns = false;
  const bool other = walk_own_code(tree, body, [&](Node node) {
    if (tree.is_kind(node, "return_statement")) {
      const std::optional<Node> value = tree.first_named_child(node);
      returns = true;
      return !value || !is_built_text(*value);
    }
    if (tree.is_kind(node, "yield")) return true;
    if (!tree.is_kind(node, "call")) return false;
    const std::optional<std::string_view> callee = callee_name(tree, node);
    return !callee || !is_one_of(*callee, kTextCalls);
  });
  return returns && !other;
}

Definition describe_definition(const SyntaxTree& tree, Node definition, std::string name,
                               const std::filesystem::path& path, const Config& config) {
  Definition described{.name = std::move(name),
                       .path = path,
                       .line = tree.start_point(definition).row + 1,
                       .asserts = false,
                       .factory = false,
                       .callees = {}};
  const std::optional<Node> body = tree.field_child(definition, "body");
  if (!body) return described;
  const std::set<std::string_view> parameters = parameter_names(tree, definition);
  // A guard at the top that reads only the function's inputs checks what it is given, not
  // what a test did.
  const auto is_precondition = [&](Node assertion) {
    const std::optional<Node> condition = guard_condition(tree, assertion, *body);
    return condition && reads_only(tree, *condition, parameters);
  };
  // The configured helpers are left out of what makes a factory, so that configuring the
  // helpers a suggestion names does not change what else it would suggest.
  static const NameSet kBuiltinHelpers = Qv003Settings{}.assert_helpers;
  std::size_t sanity_asserts = 0;  // `assert` statements other than preconditions
  bool firm_checks = false;        // failures raised, built-in helpers called, raises blocks
  bool configured_checks = false;  // configured helpers called
  bool preconditions = false;      // asserts preconditions
  std::set<std::string_view> callees;
  tree.walk(*body, [&](Node node) {
    const std::string_view k = tree.kind(node);
    if (k == "assert_statement" || (k == "raise_statement" && is_asserting_raise(tree, node))) {
      if (is_precondition(node)) {
        preconditions = true;
      } else if (k == "assert_statement") {
        ++sanity_asserts;
      } else {
        firm_checks = true;
      }
    } else if (k == "with_statement" && is_raises_block(tree, node)) {
      firm_checks = true;
    } else if (k == "call") {
      if (const std::optional<std::string_view> callee = callee_name(tree, node)) {
        if (is_assertion_helper(*callee, kBuiltinHelpers)) {
          firm_checks = true;
        } else if (is_assertion_helper(*callee,
                                       config.settings.of<Qv003Settings>().assert_helpers)) {
          configured_checks = true;
        } else if (!callee->starts_with("test")) {
          // An assertion reached only through a test function belongs to that test.
          callees.insert(*callee);
        }
      }
    }
    return false;
  });
  const bool checks = firm_checks || configured_checks || sanity_asserts > 0;
  // What returns a value with at most one `assert` on the way builds it and checks its own
  // work; one that raises failures, calls assertion helpers or asserts more is a check that
  // also hands back what it checked.
  const bool named_check = has_helper_shape(described.name);
  described.factory =
      !named_check && (is_pytest_fixture(tree, definition) ||
                       (returns_on_main_path(tree, *body) && !firm_checks && sanity_asserts <= 1));
  // One that checks only its inputs before its work asserts only if that work does, through
  // the functions it calls.
  const bool guards_its_work = preconditions && !checks && works_beyond_guards(tree, *body);
  described.asserts =
      !described.factory && (checks || (preconditions && (named_check || !guards_its_work)));
  if (!described.asserts && !described.factory) {
    described.callees.assign(callees.begin(), callees.end());
  }
  described.builds_text = builds_text(tree, definition, *body);
  return described;
}

LiteralEvidence describe_literal(const SyntaxTree& tree, Node literal) {
  LiteralEvidence evidence;
  evidence.content = std::string(literal_content(tree, literal).value_or(""));
  evidence.shape = resource_shape(tree, literal);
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

// The names the file takes with `from MODULE import NAME [as ALIAS]`, by the name they are
// called under; the modules of `from MODULE import *` go to `stars`.
std::map<std::string, ImportedName> from_imports(const SyntaxTree& tree,
                                                 std::vector<std::string>& stars) {
  std::map<std::string, ImportedName> imports;
  tree.walk(tree.root(), [&](Node node) {
    if (!tree.is_kind(node, "import_from_statement")) return false;
    const std::optional<Node> module = tree.field_child(node, "module_name");
    const std::optional<std::string_view> module_text = module ? tree.text(*module) : std::nullopt;
    if (!module_text) return false;
    tree.any_named_child(node, [&](Node imported) {
      if (imported == *module) return false;
      if (tree.is_kind(imported, "wildcard_import")) {
        stars.emplace_back(*module_text);
        return false;
      }
      std::optional<Node> name = imported;
      std::optional<Node> alias = imported;
      if (tree.is_kind(imported, "aliased_import")) {
        name = tree.field_child(imported, "name");
        alias = tree.field_child(imported, "alias");
      } else if (!tree.is_kind(imported, "dotted_name")) {
        return false;
      }
      const std::optional<std::string_view> name_text = name ? tree.text(*name) : std::nullopt;
      const std::optional<std::string_view> alias_text = alias ? tree.text(*alias) : std::nullopt;
      if (name_text && alias_text) {
        imports[std::string(*alias_text)] = {std::string(*module_text), std::string(*name_text)};
      }
      return false;
    });
    return false;
  });
  return imports;
}

// The modules the file imports with `import MODULE [as NAME]`.
std::vector<std::string> module_imports(const SyntaxTree& tree) {
  std::vector<std::string> modules;
  tree.walk(tree.root(), [&](Node node) {
    if (!tree.is_kind(node, "import_statement")) return false;
    tree.any_named_child(node, [&](Node imported) {
      const std::optional<Node> module = tree.is_kind(imported, "aliased_import")
                                             ? tree.field_child(imported, "name")
                                             : std::optional<Node>(imported);
      if (const std::optional<std::string_view> text = module ? tree.text(*module) : std::nullopt) {
        modules.emplace_back(*text);
      }
      return false;
    });
    return false;
  });
  return modules;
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

}  // namespace

bool names_module_of(std::string_view module, const std::filesystem::path& importer,
                     const std::filesystem::path& defining) {
  const auto normal = [](const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
  };
  std::filesystem::path stem = normal(defining).replace_extension();
  if (stem.filename() == "__init__") stem = stem.parent_path();
  const std::size_t dots = module.find_first_not_of('.') == std::string_view::npos
                               ? module.size()
                               : module.find_first_not_of('.');
  std::string rest(module.substr(dots));
  std::ranges::replace(rest, '.', '/');
  if (dots > 0) {
    std::filesystem::path base = normal(importer).parent_path();
    for (std::size_t up = 1; up < dots; ++up) base = base.parent_path();
    return stem == (rest.empty() ? base : base / rest).lexically_normal();
  }
  const std::filesystem::path named(rest);
  auto in_stem = stem.end();
  for (auto part = named.end(); part != named.begin();) {
    --part;
    if (in_stem == stem.begin() || *--in_stem != *part) return false;
  }
  return !rest.empty();
}

bool has_helper_shape(std::string_view name) {
  if (is_one_of(name, kPytesterAssertions)) return true;
  if (is_one_of(name, kNotHelpers)) return false;
  while (name.starts_with('_')) name.remove_prefix(1);
  if (name.starts_with("assert") || name.starts_with("Assert")) return true;
  // The other verbs start a word of their own: `check_output` and `checkOutput`, not
  // `checkout`.
  return std::ranges::any_of(
      std::to_array<std::string_view>({"check", "verify", "expect", "ensure"}),
      [&](std::string_view verb) {
        if (!name.starts_with(verb)) return false;
        const std::string_view rest = name.substr(verb.size());
        return rest.starts_with('_') ||
               (!rest.empty() && rest.front() >= 'A' && rest.front() <= 'Z');
      });
}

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

FileEvidence gather_evidence(const std::filesystem::path& path, const SyntaxTree& tree,
                             std::span<const TestFunction> tests, std::span<const Finding> findings,
                             const Config& config) {
  FileEvidence evidence{.path = path,
                        .findings = {findings.begin(), findings.end()},
                        .definitions = collect_definitions(tree, path, config, nullptr),
                        .tests = {},
                        .literals = {},
                        .imports = {},
                        .imported_modules = module_imports(tree),
                        .star_imports = {}};
  evidence.imports = from_imports(tree, evidence.star_imports);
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
          !candidate.nested &&
          (candidate.kind == BodyNode::Kind::Assert ||
           (candidate.kind == BodyNode::Kind::Call && candidate.callee &&
            is_assertion_helper(*candidate.callee,
                                config.settings.of<Qv003Settings>().assert_helpers)));
    }
    described.callees.assign(callees.begin(), callees.end());
    described.loop_callees.assign(loop_callees.begin(), loop_callees.end());
    for (const std::string_view fixture : fixture_parameters(tree, test.node)) {
      described.fixtures.emplace_back(fixture);
    }
    described.flagged = std::ranges::any_of(findings, [&](const Finding& finding) {
      return finding.code == kNoAssertion && starts_at(tree, test.node, finding);
    });
    evidence.tests.push_back(std::move(described));
  }
  for (const Finding& finding : findings) {
    if (finding.code != kMysteryGuest) continue;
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

}  // namespace quorvel::suggest

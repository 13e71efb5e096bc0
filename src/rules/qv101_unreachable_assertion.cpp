#include "rules/qv101_unreachable_assertion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvel_docs.h"
#include "rules/assertions.h"
#include "rules/qv003_no_assertion.h"
#include "syntax/expressions.h"
#include "syntax/names.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// The context managers that end their block at the exception they expect: pytest's (also
// imported bare) and unittest's, with the aliases numpy.testing gives the latter.
constexpr std::array<std::string_view, 6> kRaisesManagers = {
    "raises",        "assertRaises",        "assertRaisesRegex", "assertRaisesRegexp",
    "assert_raises", "assert_raises_regex",
};

// What a failing assertion raises, and its bases: a block that expects one of these may expect
// it of an assertion inside it.
constexpr std::array<std::string_view, 4> kAssertionFailures = {
    "AssertionError", "Exception", "BaseException", "failureException"};

constexpr std::array<std::string_view, 8> kLiteralKinds = {
    "string", "concatenated_string", "integer", "float", "true", "false", "none", "ellipsis"};

bool is_one_of(std::optional<std::string_view> name, std::span<const std::string_view> names) {
  return name && std::ranges::find(names, *name) != names.end();
}

// The expression of a statement that is one expression (an assignment among them).
std::optional<Node> lone_expression(const SyntaxTree& tree, Node statement) {
  if (!tree.is_kind(statement, "expression_statement") || tree.named_child_count(statement) != 1) {
    return std::nullopt;
  }
  return tree.first_named_child(statement);
}

// A `with` item's manager and the name `as` binds it to, looking through the parentheses of
// a single item, which parse as a parenthesized expression rather than a clause.
struct EnteredManager {
  Node call;
  std::optional<std::string_view> bound_name;
};

std::optional<EnteredManager> entered_manager(const SyntaxTree& tree, Node item) {
  std::optional<Node> value = tree.field_child(item, "value");
  if (!value) value = first_code_child(tree, item);
  std::optional<std::string_view> bound_name;
  while (value &&
         (tree.is_kind(*value, "as_pattern") || tree.is_kind(*value, "parenthesized_expression"))) {
    if (const std::optional<Node> alias = tree.field_child(*value, "alias")) {
      const std::optional<Node> name = tree.first_named_child(*alias);
      if (name && tree.is_kind(*name, "identifier")) bound_name = tree.text(*name);
    }
    value = first_code_child(tree, *value);
  }
  if (!value || !tree.is_kind(*value, "call")) return std::nullopt;
  return EnteredManager{*value, bound_name};
}

// The argument naming what a raises manager expects: its first positional argument or its
// `expected_exception` keyword.
std::optional<Node> expected_exception(const SyntaxTree& tree, Node call) {
  const std::optional<Node> arguments = tree.field_child(call, "arguments");
  if (!arguments) return std::nullopt;
  std::optional<Node> expected;
  tree.any_named_child(*arguments, [&](Node argument) {
    if (tree.is_kind(argument, "comment")) return false;
    if (tree.is_kind(argument, "keyword_argument")) {
      const std::optional<Node> name = tree.field_child(argument, "name");
      if (!name || !tree.text_is(*name, "expected_exception")) return false;
      expected = tree.field_child(argument, "value");
      return true;
    }
    if (!tree.is_kind(argument, "list_splat") && !tree.is_kind(argument, "dictionary_splat")) {
      expected = argument;
    }
    return true;
  });
  return expected;
}

// Whether the argument names only exceptions no assertion raises: classes by their
// capitalised names, alone or in a tuple. A variable, a call or a splat may hold anything.
bool names_other_than_assertion_failures(const SyntaxTree& tree, std::optional<Node> expected) {
  if (!expected) return false;
  std::vector<Node> names{*expected};
  if (tree.is_kind(*expected, "tuple") || tree.is_kind(*expected, "parenthesized_expression")) {
    names = tree.named_children(*expected);
  }
  return std::ranges::all_of(names, [&](Node name) {
    if (tree.is_kind(name, "comment")) return true;
    const std::optional<std::string_view> id = final_identifier(tree, name);
    return id && !id->empty() && std::isupper(static_cast<unsigned char>(id->front())) &&
           !is_one_of(id, kAssertionFailures);
  });
}

// The raises managers a `with` statement enters.
struct RaisesBlock {
  // Whether every manager expects an exception that no assertion raises.
  bool expects_other_than_assertion_failure = true;
  // The names `as` binds the managers to.
  std::vector<std::string_view> bound_names;
};

std::optional<RaisesBlock> raises_block(const SyntaxTree& tree, Node with_statement) {
  std::optional<RaisesBlock> block;
  for (const Node child : tree.named_children(with_statement)) {
    if (!tree.is_kind(child, "with_clause")) continue;
    for (const Node item : tree.named_children(child)) {
      if (!tree.is_kind(item, "with_item")) continue;
      const std::optional<EnteredManager> manager = entered_manager(tree, item);
      if (!manager || !is_one_of(callee_name(tree, manager->call), kRaisesManagers)) continue;
      if (!block) block.emplace();
      if (!names_other_than_assertion_failures(tree, expected_exception(tree, manager->call))) {
        block->expects_other_than_assertion_failure = false;
      }
      if (manager->bound_name) block->bound_names.push_back(*manager->bound_name);
    }
  }
  return block;
}

// Whether a statement leaves nothing behind for the statements after it but what it raises:
// an expression whose value is dropped (a call, an attribute, an operation; not a literal),
// `raise`, `del`, or a class or decorated definition, whose class body or decorators run
// where it stands.
bool is_discarding_statement(const SyntaxTree& tree, Node statement) {
  static constexpr std::array<std::string_view, 4> kRaisingStatements = {
      "raise_statement", "delete_statement", "class_definition", "decorated_definition"};
  if (is_one_of(tree.kind(statement), kRaisingStatements)) return true;
  const std::optional<Node> expression = lone_expression(tree, statement);
  return expression && !tree.is_kind(*expression, "assignment") &&
         !tree.is_kind(*expression, "augmented_assignment") &&
         !is_one_of(tree.kind(*expression), kLiteralKinds);
}

// Whether an assertion always fails: written to mark a line that must never run, such as
// `self.fail("did not raise")` or `assert False`.
bool is_guard(const SyntaxTree& tree, Node assertion) {
  static constexpr std::array<std::string_view, 2> kFailingHelpers = {"fail", "assert_never"};
  if (tree.is_kind(assertion, "call")) {
    return is_one_of(callee_name(tree, assertion), kFailingHelpers);
  }
  const std::optional<Node> condition = tree.first_named_child(assertion);
  if (!condition) return false;
  return tree.is_kind(*condition, "false") || tree.is_kind(*condition, "none") ||
         (tree.is_kind(*condition, "integer") && tree.text_is(*condition, "0"));
}

// An assertion as QV003 counts one, that is not a guard.
bool is_checking_assertion(const SyntaxTree& tree, Node node, const NameSet& assert_helpers) {
  if (tree.is_kind(node, "assert_statement")) return !is_guard(tree, node);
  if (tree.is_kind(node, "call")) {
    const std::optional<std::string_view> name = callee_name(tree, node);
    return name && is_assertion_helper(*name, assert_helpers) && !is_guard(tree, node);
  }
  return tree.is_kind(node, "with_statement") && is_raises_block(tree, node);
}

// Whether the statement is an assertion or a guard, which a raises block does not expect to
// raise from.
bool is_asserting_statement(const SyntaxTree& tree, Node statement, const NameSet& assert_helpers) {
  if (tree.is_kind(statement, "assert_statement")) return true;
  const std::optional<Node> expression = lone_expression(tree, statement);
  if (!expression || !tree.is_kind(*expression, "call")) return false;
  const std::optional<std::string_view> name = callee_name(tree, *expression);
  return name && is_assertion_helper(*name, assert_helpers);
}

// Definitions whose code runs when called, not where it stands.
bool is_scope(const SyntaxTree& tree, Node node) {
  return tree.is_kind(node, "function_definition") || tree.is_kind(node, "lambda") ||
         tree.is_kind(node, "class_definition");
}

// The first assertion in the statements.
std::optional<Node> first_assertion(const SyntaxTree& tree, std::span<const Node> statements,
                                    const NameSet& assert_helpers) {
  std::optional<Node> found;
  for (const Node statement : statements) {
    // A pruned walk prunes below its start only.
    if (is_scope(tree, statement)) continue;
    const bool stopped = tree.walk_pruned(
        statement, [&](Node node) { return !is_scope(tree, node); },
        [&](Node node) {
          if (!is_checking_assertion(tree, node, assert_helpers)) return false;
          found = node;
          return true;
        });
    if (stopped) break;
  }
  return found;
}

// Whether the statement reads the variable `name` where it stands: not as the attribute of
// another object, a keyword or in a function defined there.
bool reads_variable(const SyntaxTree& tree, Node statement, std::string_view name) {
  if (is_scope(tree, statement)) return false;
  const auto names_the_variable = [&](Node node) {
    if (!tree.is_kind(node, "identifier") || !tree.text_is(node, name)) return false;
    const std::optional<Node> parent = tree.parent(node);
    if (!parent) return true;
    if (tree.is_kind(*parent, "attribute")) return tree.field_child(*parent, "attribute") != node;
    if (tree.is_kind(*parent, "keyword_argument")) return tree.field_child(*parent, "name") != node;
    return true;
  };
  return tree.walk_pruned(
      statement, [&](Node node) { return !is_scope(tree, node); }, names_the_variable);
}

// The first assertion after the first statement of a raises block that cannot run, when
// that statement is the one expected to raise. It is when the assertion or a statement
// before it reads the caught exception, which only exists once the block has ended; or when
// the first statement drops its value, which it only computes to raise, and the block goes
// on with nothing but assertions. An assignment binds what the block goes on with: it
// usually prepares a later statement that raises.
std::optional<Node> after_raising_statement(const SyntaxTree& tree, Node block,
                                            std::span<const Node> statements,
                                            const NameSet& assert_helpers) {
  const std::optional<Node> owner = tree.parent(block);
  if (!owner || !tree.is_kind(*owner, "with_statement") || statements.size() < 2) {
    return std::nullopt;
  }
  const std::optional<RaisesBlock> raises = raises_block(tree, *owner);
  if (!raises) return std::nullopt;
  std::span<const Node> rest = statements.subspan(1);
  const bool only_assertions_follow =
      is_discarding_statement(tree, statements.front()) &&
      raises->expects_other_than_assertion_failure &&
      std::ranges::all_of(rest, [&](Node statement) {
        return is_asserting_statement(tree, statement, assert_helpers);
      });
  if (!only_assertions_follow) {
    const auto reads_caught = [&](Node statement) {
      return std::ranges::any_of(raises->bound_names, [&](std::string_view name) {
        return reads_variable(tree, statement, name);
      });
    };
    rest = std::span(std::ranges::find_if(rest, reads_caught), rest.end());
  }
  return first_assertion(tree, rest, assert_helpers);
}

// How a statement ends its block, for the message: `return`, `raise`, `break`, `continue`,
// or a call that fails or skips the test.
std::optional<std::string> block_ending(const SyntaxTree& tree, Node statement) {
  if (tree.is_kind(statement, "return_statement")) return "return";
  if (tree.is_kind(statement, "raise_statement")) return "raise";
  if (tree.is_kind(statement, "break_statement")) return "break";
  if (tree.is_kind(statement, "continue_statement")) return "continue";
  const std::optional<Node> call = lone_expression(tree, statement);
  if (!call || !tree.is_kind(*call, "call")) return std::nullopt;
  const std::optional<Node> function = tree.field_child(*call, "function");
  if (!function || !tree.is_kind(*function, "attribute")) return std::nullopt;
  const std::optional<Node> receiver = tree.field_child(*function, "object");
  const std::optional<std::string_view> method = final_identifier(tree, *function);
  if (!receiver || !method) return std::nullopt;
  static constexpr std::array<std::string_view, 3> kPytestEndings = {"fail", "skip", "xfail"};
  static constexpr std::array<std::string_view, 2> kTestCaseEndings = {"fail", "skipTest"};
  if ((tree.text_is(*receiver, "pytest") && is_one_of(method, kPytestEndings)) ||
      (tree.text_is(*receiver, "self") && is_one_of(method, kTestCaseEndings))) {
    return std::string(*tree.text(*receiver)) + "." + std::string(*method) + "()";
  }
  return std::nullopt;
}

// Where in `statements` the code stops running, with the statement that stops it.
std::optional<std::pair<std::size_t, std::string>> first_ending(const SyntaxTree& tree,
                                                                std::span<const Node> statements) {
  for (std::size_t index = 0; index < statements.size(); ++index) {
    if (std::optional<std::string> ending = block_ending(tree, statements[index])) {
      return std::pair{index, std::move(*ending)};
    }
  }
  return std::nullopt;
}

// Spans of node positions that never run, nested as the blocks holding them are.
class DeadSpans {
 public:
  void add(std::uint32_t begin, std::uint32_t end) { spans_.emplace_back(begin, end); }
  // Whether `node` lies in a span. Asked in pre-order, which lets every span that ends
  // before the node be forgotten.
  bool covers(Node node) {
    while (!spans_.empty() && spans_.back().second <= node.position) spans_.pop_back();
    return !spans_.empty() && spans_.back().first <= node.position;
  }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;
};

}  // namespace

std::string_view QV101UnreachableAssertion::docs() const {
  return embedded::qv101_unreachable_assertion_md();
}

void QV101UnreachableAssertion::check(const RuleContext& context,
                                      std::vector<Finding>& findings) const {
  const SyntaxTree& tree = context.tree;
  const NameSet& assert_helpers = context.settings.of<Qv003Settings>().assert_helpers;
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;
    // A block's dead statements are searched once, with it: the blocks inside them would
    // report again what the block reports.
    DeadSpans dead;
    tree.walk_steps(*test.body, [&](Node node) {
      if (dead.covers(node)) return WalkStep::SkipChildren;
      if (!tree.is_kind(node, "block")) return WalkStep::Continue;
      const std::vector<Node> statements = code_children(tree, node);
      const std::uint32_t block_end = tree.entries()[node.position].end;
      if (const std::optional<Node> assertion =
              after_raising_statement(tree, node, statements, assert_helpers)) {
        findings.push_back(finding_at(*assertion, context, code(),
                                      "assertion after the statement expected to raise never "
                                      "runs; move it after the `with` block"));
        dead.add(statements[1].position, block_end);
        return WalkStep::Continue;
      }
      const auto ending = first_ending(tree, statements);
      if (!ending || ending->first + 1 == statements.size()) return WalkStep::Continue;
      const std::span<const Node> tail = std::span(statements).subspan(ending->first + 1);
      if (const std::optional<Node> assertion = first_assertion(tree, tail, assert_helpers)) {
        findings.push_back(finding_at(*assertion, context, code(),
                                      "assertion after `" + ending->second +
                                          "` never runs; move it before the `" + ending->second +
                                          "` or drop it"));
      }
      dead.add(tail.front().position, block_end);
      return WalkStep::Continue;
    });
  }
}

}  // namespace quorvel

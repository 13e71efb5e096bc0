#include "rules/qv001_conditional_test_logic.h"

#include <algorithm>
#include <array>

#include "quorvel_docs.h"
#include "rules/assertions.h"
#include "rules/qv003_no_assertion.h"
#include "syntax/names.h"

namespace quorvel {
namespace {

constexpr std::string_view kConditionalLogic =
    "test function has conditional logic (if/for/while/try)";

// Callees that open a context in which an exception or warning is expected.
constexpr std::array<std::string_view, 7> kExpectationNames = {
    "raises",           "warns",       "does_not_raise",
    "assertRaises",     "assertWarns", "assertRaisesRegex",
    "assertWarnsRegex",
};

enum class Verdict { Offending, NotOffending };

// What one statement of a loop body contributes to the assertion-loop exemption.
enum class LoopStatementKind { AssertBearing, Assignment, Comment, BareCall, Disallowed };

// The searches of this rule never look inside nested functions or lambdas. The walks ask
// these two of every node; as closures they are inlined into them.
bool stays_in_scope(const SyntaxTree& tree, Node node) {
  return !tree.is_kind(node, "function_definition") && !tree.is_kind(node, "lambda");
}

bool is_control_flow(const SyntaxTree& tree, Node node) {
  const std::string_view k = tree.kind(node);
  return k == "if_statement" || k == "for_statement" || k == "while_statement" ||
         k == "try_statement" || k == "match_statement";
}

bool is_expectation_name(std::string_view name) {
  return std::ranges::find(kExpectationNames, name) != kExpectationNames.end();
}

bool is_helper_call(Node call, const RuleContext& context) {
  const std::optional<std::string_view> name = callee_name(context.tree, call);
  return name && is_assertion_helper(*name, context.settings.of<Qv003Settings>().assert_helpers);
}

// Only a call that is the item itself counts: with `as`, the item's value is an
// `as_pattern`, so `with pytest.raises(E) as info:` is not an expectation item.
bool is_expectation_item(const SyntaxTree& tree, Node item) {
  std::optional<Node> opened = tree.field_child(item, "value");
  if (!opened) opened = tree.first_named_child(item);
  const Node call = opened.value_or(item);
  if (!tree.is_kind(call, "call")) return false;
  const std::optional<std::string_view> name = callee_name(tree, call);
  return name && is_expectation_name(*name);
}

// Looks at the statement's own items only, never at its body.
bool has_expectation_header(const SyntaxTree& tree, Node with_statement) {
  for (const Node child : tree.named_children(with_statement)) {
    if (tree.is_kind(child, "with_item") && is_expectation_item(tree, child)) return true;
    if (!tree.is_kind(child, "with_clause")) continue;
    for (const Node item : tree.named_children(child)) {
      if (tree.is_kind(item, "with_item") && is_expectation_item(tree, item)) return true;
    }
  }
  return false;
}

// An assertion as this rule counts it. A `with` counts only when one of its own items is
// itself an expectation call, which is narrower than `is_raises_block`.
bool is_assertion(Node node, const RuleContext& context) {
  const std::string_view k = context.tree.kind(node);
  if (k == "assert_statement") return true;
  if (k == "call") return is_helper_call(node, context);
  if (k == "with_statement") return has_expectation_header(context.tree, node);
  return false;
}

bool has_any_assertion(Node node, const RuleContext& context) {
  const SyntaxTree& tree = context.tree;
  return tree.walk_pruned(
      node, [&](Node n) { return stays_in_scope(tree, n); },
      [&](Node n) { return is_assertion(n, context); });
}

bool has_control_flow(const SyntaxTree& tree, Node node) {
  return tree.walk_pruned(
      node, [&](Node n) { return stays_in_scope(tree, n); },
      [&](Node n) { return is_control_flow(tree, n); });
}

bool is_assignment(const SyntaxTree& tree, Node node) {
  return tree.is_kind(node, "assignment") || tree.is_kind(node, "augmented_assignment");
}

LoopStatementKind classify_expression_statement(Node statement, const RuleContext& context) {
  const SyntaxTree& tree = context.tree;
  const std::optional<Node> expression = tree.first_named_child(statement);
  if (!expression) return LoopStatementKind::Disallowed;
  if (tree.is_kind(*expression, "call")) {
    return is_helper_call(*expression, context) ? LoopStatementKind::AssertBearing
                                                : LoopStatementKind::BareCall;
  }
  if (is_assignment(tree, *expression)) return LoopStatementKind::Assignment;
  return LoopStatementKind::Disallowed;
}

// Every kind but `with_statement`, whose result depends on the statements it wraps.
LoopStatementKind classify_simple_loop_statement(Node statement, const RuleContext& context) {
  const std::string_view k = context.tree.kind(statement);
  if (k == "comment") return LoopStatementKind::Comment;
  if (is_assignment(context.tree, statement)) return LoopStatementKind::Assignment;
  if (k == "assert_statement") return LoopStatementKind::AssertBearing;
  if (k == "expression_statement") return classify_expression_statement(statement, context);
  return LoopStatementKind::Disallowed;
}

LoopStatementKind classify_loop_statement(Node statement, const RuleContext& context) {
  const SyntaxTree& tree = context.tree;
  if (!tree.is_kind(statement, "with_statement")) {
    return classify_simple_loop_statement(statement, context);
  }
  // A wrapped `with` is Disallowed, AssertBearing or Assignment, never Comment, and the
  // first two carry over to every `with` around it. So the nest is unwrapped with a
  // work list instead of one call per level.
  std::vector<Node> pending{statement};
  bool assert_bearing = false;
  while (!pending.empty()) {
    const Node with_statement = pending.back();
    pending.pop_back();
    if (has_expectation_header(tree, with_statement)) {
      assert_bearing = true;
      continue;
    }
    const std::optional<Node> body = tree.field_child(with_statement, "body");
    if (!body) return LoopStatementKind::Disallowed;
    bool only_comments = true;
    for (const Node child : tree.named_children(*body)) {
      if (tree.is_kind(child, "with_statement")) {
        pending.push_back(child);
        only_comments = false;
        continue;
      }
      switch (classify_simple_loop_statement(child, context)) {
        case LoopStatementKind::Disallowed:
          return LoopStatementKind::Disallowed;
        case LoopStatementKind::Comment:
          break;
        case LoopStatementKind::AssertBearing:
          assert_bearing = true;
          only_comments = false;
          break;
        case LoopStatementKind::Assignment:
        case LoopStatementKind::BareCall:
          only_comments = false;
          break;
      }
    }
    if (only_comments) return LoopStatementKind::Disallowed;
  }
  return assert_bearing ? LoopStatementKind::AssertBearing : LoopStatementKind::Assignment;
}

// The loop's body when it holds at least one statement.
std::optional<Node> nonempty_loop_body(const SyntaxTree& tree, Node for_statement) {
  const std::optional<Node> body = tree.field_child(for_statement, "body");
  if (!body || tree.named_child_count(*body) == 0) return std::nullopt;
  return body;
}

// The assertion-loop exemption: a loop whose body only asserts, assigns and calls.
bool is_assertion_loop(Node for_statement, const RuleContext& context) {
  const SyntaxTree& tree = context.tree;
  const std::optional<Node> body = nonempty_loop_body(tree, for_statement);
  if (!body || has_control_flow(tree, *body)) return false;
  bool assert_bearing = false;
  for (const Node statement : tree.named_children(*body)) {
    const LoopStatementKind statement_kind = classify_loop_statement(statement, context);
    if (statement_kind == LoopStatementKind::Disallowed) return false;
    if (statement_kind == LoopStatementKind::AssertBearing) assert_bearing = true;
  }
  return assert_bearing;
}

bool is_side_effect_statement(const SyntaxTree& tree, Node statement) {
  if (is_assignment(tree, statement)) return true;
  if (!tree.is_kind(statement, "expression_statement")) return false;
  const std::optional<Node> expression = tree.first_named_child(statement);
  return expression && (tree.is_kind(*expression, "call") || is_assignment(tree, *expression));
}

// The side-effect-loop exemption: a loop of assignments and calls in an assertless test,
// such as a mis-named fixture.
bool is_side_effect_loop(const SyntaxTree& tree, Node for_statement, bool test_asserts) {
  if (test_asserts) return false;
  const std::optional<Node> body = nonempty_loop_body(tree, for_statement);
  if (!body || has_control_flow(tree, *body)) return false;
  return !tree.any_named_child(
      *body, [&](Node statement) { return !is_side_effect_statement(tree, statement); });
}

bool is_cleanup_statement(const SyntaxTree& tree, Node statement) {
  const std::string_view k = tree.kind(statement);
  if (k == "pass_statement" || k == "delete_statement") return true;
  if (k != "expression_statement") return false;
  std::optional<Node> expression = tree.first_named_child(statement);
  if (expression && tree.is_kind(*expression, "await")) {
    expression = tree.first_named_child(*expression);
  }
  return expression && (tree.is_kind(*expression, "call") || is_assignment(tree, *expression));
}

bool is_cleanup_branch(const SyntaxTree& tree, Node block) {
  bool has_statement = false;
  for (const Node child : tree.named_children(block)) {
    if (tree.is_kind(child, "comment")) continue;
    if (!is_cleanup_statement(tree, child)) return false;
    has_statement = true;
  }
  return has_statement;
}

// Whether the `if` is a statement of a `finally` block itself, not nested deeper.
bool is_direct_finally_statement(const SyntaxTree& tree, Node if_statement) {
  const std::optional<Node> block = tree.parent(if_statement);
  if (!block || !tree.is_kind(*block, "block")) return false;
  const std::optional<Node> clause = tree.parent(*block);
  return clause && tree.is_kind(*clause, "finally_clause");
}

// The block of an `elif` (its consequence) or of an `else` (its body).
std::optional<Node> branch_block(const SyntaxTree& tree, Node clause) {
  const std::optional<Node> consequence = tree.field_child(clause, "consequence");
  return consequence ? consequence : tree.field_child(clause, "body");
}

// The cleanup exemption: an `if` in `finally` that only tears down.
bool is_cleanup_if(Node if_statement, const RuleContext& context) {
  const SyntaxTree& tree = context.tree;
  if (!is_direct_finally_statement(tree, if_statement)) return false;
  if (has_any_assertion(if_statement, context)) return false;
  const std::optional<Node> consequence = tree.field_child(if_statement, "consequence");
  if (!consequence || !is_cleanup_branch(tree, *consequence)) return false;
  for (const Node clause : tree.named_children(if_statement)) {
    if (!tree.is_kind(clause, "elif_clause") && !tree.is_kind(clause, "else_clause")) continue;
    const std::optional<Node> block = branch_block(tree, clause);
    if (!block || !is_cleanup_branch(tree, *block)) return false;
  }
  return true;
}

bool has_except_clause(const SyntaxTree& tree, Node try_statement) {
  return tree.any_named_child(try_statement,
                              [&](Node c) { return tree.is_kind(c, "except_clause"); });
}

Verdict classify_statement(Node node, bool test_asserts, const RuleContext& context) {
  const SyntaxTree& tree = context.tree;
  const std::string_view k = tree.kind(node);
  bool offending = false;
  if (k == "while_statement" || k == "match_statement") {
    offending = true;
  } else if (k == "try_statement") {
    offending = has_except_clause(tree, node);
  } else if (k == "for_statement") {
    offending = !is_assertion_loop(node, context) && !is_side_effect_loop(tree, node, test_asserts);
  } else if (k == "if_statement") {
    offending = !is_cleanup_if(node, context);
  }
  return offending ? Verdict::Offending : Verdict::NotOffending;
}

// The offending statement of the test that starts first; the search goes on below exempt
// statements.
std::optional<Node> find_offending_statement(const TestFunction& test, bool test_asserts,
                                             const RuleContext& context) {
  for (const BodyNode& candidate : test.body_nodes) {
    if (candidate.kind != BodyNode::Kind::Branch || candidate.nested) continue;
    if (classify_statement(candidate.node, test_asserts, context) == Verdict::Offending) {
      return candidate.node;
    }
  }
  return std::nullopt;
}

// Whether the test's own code, outside nested functions and lambdas, asserts.
bool test_has_assertion(const TestFunction& test, const RuleContext& context) {
  return std::ranges::any_of(test.body_nodes, [&](const BodyNode& candidate) {
    return !candidate.nested &&
           is_asserting_body_node(
               candidate, context.settings.of<Qv003Settings>().assert_helpers,
               [&](Node with) { return has_expectation_header(context.tree, with); });
  });
}

}  // namespace

std::string_view QV001ConditionalTestLogic::docs() const {
  return embedded::qv001_conditional_test_logic_md();
}

void QV001ConditionalTestLogic::check(const RuleContext& context,
                                      std::vector<Finding>& findings) const {
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;
    const bool test_asserts = test_has_assertion(test, context);
    if (const std::optional<Node> statement =
            find_offending_statement(test, test_asserts, context)) {
      findings.push_back(finding_at(*statement, context, code(), std::string(kConditionalLogic)));
    }
  }
}

}  // namespace quorvel

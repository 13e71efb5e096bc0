#include "rules/qv001_conditional_test_logic.h"

#include <algorithm>
#include <array>

#include "tests_in_file.h"

namespace quorvel {
namespace embedded {
std::string_view qv001_conditional_test_logic_md();
}

namespace {

constexpr std::string_view kMessage = "test function has conditional logic (if/for/while/try)";

// Callees that open a context in which an exception or warning is expected.
constexpr std::array<std::string_view, 7> kExpectationNames = {
    "raises",           "warns",       "does_not_raise",
    "assertRaises",     "assertWarns", "assertRaisesRegex",
    "assertWarnsRegex",
};

enum class Verdict { Offending, NotOffending };

// What one statement of a loop body contributes to exemption A.
enum class LoopStatementKind { AssertBearing, Assignment, Comment, BareCall, Disallowed };

// The searches of this rule never look inside nested functions or lambdas. The walks ask
// these two of every node; as closures they are inlined into them.
constexpr auto stays_in_scope = [](TSNode node) {
  return !is_kind(node, "function_definition") && !is_kind(node, "lambda");
};

constexpr auto is_control_flow = [](TSNode node) {
  const std::string_view k = kind(node);
  return k == "if_statement" || k == "for_statement" || k == "while_statement" ||
         k == "try_statement" || k == "match_statement";
};

bool is_expectation_name(std::string_view name) {
  return std::ranges::find(kExpectationNames, name) != kExpectationNames.end();
}

bool is_helper_call(TSNode call, const RuleContext& context) {
  const std::optional<std::string_view> name = callee_name(call, context.source);
  return name && is_assertion_helper(*name, context.config.assert_helpers);
}

// Only a call that is the item itself counts: with `as`, the item's value is an
// `as_pattern`, so `with pytest.raises(E) as info:` is not an expectation item.
bool is_expectation_item(TSNode item, std::string_view source) {
  std::optional<TSNode> opened = field_child(item, "value");
  if (!opened) opened = first_named_child(item);
  const TSNode call = opened.value_or(item);
  if (!is_kind(call, "call")) return false;
  const std::optional<std::string_view> name = callee_name(call, source);
  return name && is_expectation_name(*name);
}

// Looks at the statement's own items only, never at its body.
bool has_expectation_header(TSNode with_statement, std::string_view source) {
  for (const TSNode child : named_children(with_statement)) {
    if (is_kind(child, "with_item") && is_expectation_item(child, source)) return true;
    if (!is_kind(child, "with_clause")) continue;
    for (const TSNode item : named_children(child)) {
      if (is_kind(item, "with_item") && is_expectation_item(item, source)) return true;
    }
  }
  return false;
}

// An assertion as this rule counts it. Unlike `classify_assertion`, a `with` counts only
// when one of its own items is an expectation call.
bool is_assertion(TSNode node, const RuleContext& context) {
  const std::string_view k = kind(node);
  if (k == "assert_statement") return true;
  if (k == "call") return is_helper_call(node, context);
  if (k == "with_statement") return has_expectation_header(node, context.source);
  return false;
}

bool has_any_assertion(TSNode node, const RuleContext& context) {
  return walk_pruned(node, stays_in_scope, [&](TSNode n) { return is_assertion(n, context); });
}

bool has_control_flow(TSNode node) { return walk_pruned(node, stays_in_scope, is_control_flow); }

bool is_assignment(TSNode node) {
  return is_kind(node, "assignment") || is_kind(node, "augmented_assignment");
}

LoopStatementKind classify_expression_statement(TSNode statement, const RuleContext& context) {
  const std::optional<TSNode> expression = first_named_child(statement);
  if (!expression) return LoopStatementKind::Disallowed;
  if (is_kind(*expression, "call")) {
    return is_helper_call(*expression, context) ? LoopStatementKind::AssertBearing
                                                : LoopStatementKind::BareCall;
  }
  if (is_assignment(*expression)) return LoopStatementKind::Assignment;
  return LoopStatementKind::Disallowed;
}

// Every kind but `with_statement`, whose result depends on the statements it wraps.
LoopStatementKind classify_simple_loop_statement(TSNode statement, const RuleContext& context) {
  const std::string_view k = kind(statement);
  if (k == "comment") return LoopStatementKind::Comment;
  if (is_assignment(statement)) return LoopStatementKind::Assignment;
  if (k == "assert_statement") return LoopStatementKind::AssertBearing;
  if (k == "expression_statement") return classify_expression_statement(statement, context);
  return LoopStatementKind::Disallowed;
}

LoopStatementKind classify_loop_statement(TSNode statement, const RuleContext& context) {
  if (!is_kind(statement, "with_statement")) {
    return classify_simple_loop_statement(statement, context);
  }
  // A wrapped `with` is Disallowed, AssertBearing or Assignment, never Comment, and the
  // first two carry over to every `with` around it. So the nest is unwrapped with a
  // work list instead of one call per level.
  std::vector<TSNode> pending{statement};
  bool assert_bearing = false;
  while (!pending.empty()) {
    const TSNode with_statement = pending.back();
    pending.pop_back();
    if (has_expectation_header(with_statement, context.source)) {
      assert_bearing = true;
      continue;
    }
    const std::optional<TSNode> body = field_child(with_statement, "body");
    if (!body) return LoopStatementKind::Disallowed;
    bool only_comments = true;
    for (const TSNode child : named_children(*body)) {
      if (is_kind(child, "with_statement")) {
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
std::optional<TSNode> nonempty_loop_body(TSNode for_statement) {
  const std::optional<TSNode> body = field_child(for_statement, "body");
  if (!body || named_child_count(*body) == 0) return std::nullopt;
  return body;
}

// Exemption A: a loop over assertions.
bool is_assertion_loop(TSNode for_statement, const RuleContext& context) {
  const std::optional<TSNode> body = nonempty_loop_body(for_statement);
  if (!body || has_control_flow(*body)) return false;
  bool assert_bearing = false;
  for (const TSNode statement : named_children(*body)) {
    const LoopStatementKind statement_kind = classify_loop_statement(statement, context);
    if (statement_kind == LoopStatementKind::Disallowed) return false;
    if (statement_kind == LoopStatementKind::AssertBearing) assert_bearing = true;
  }
  return assert_bearing;
}

bool is_side_effect_statement(TSNode statement) {
  if (is_assignment(statement)) return true;
  if (!is_kind(statement, "expression_statement")) return false;
  const std::optional<TSNode> expression = first_named_child(statement);
  return expression && (is_kind(*expression, "call") || is_assignment(*expression));
}

// Exemption B: a side-effect loop in an assertless test, such as a mis-named fixture.
bool is_side_effect_loop(TSNode for_statement, bool test_asserts) {
  if (test_asserts) return false;
  const std::optional<TSNode> body = nonempty_loop_body(for_statement);
  if (!body || has_control_flow(*body)) return false;
  const std::vector<TSNode> statements = named_children(*body);
  return std::ranges::all_of(statements, is_side_effect_statement);
}

bool is_cleanup_statement(TSNode statement) {
  const std::string_view k = kind(statement);
  if (k == "pass_statement" || k == "delete_statement") return true;
  if (k != "expression_statement") return false;
  std::optional<TSNode> expression = first_named_child(statement);
  if (expression && is_kind(*expression, "await")) expression = first_named_child(*expression);
  return expression && (is_kind(*expression, "call") || is_assignment(*expression));
}

bool is_cleanup_branch(TSNode block) {
  bool has_statement = false;
  for (const TSNode child : named_children(block)) {
    if (is_kind(child, "comment")) continue;
    if (!is_cleanup_statement(child)) return false;
    has_statement = true;
  }
  return has_statement;
}

// Whether the `if` is a statement of a `finally` block itself, not nested deeper.
bool is_direct_finally_statement(TSNode if_statement) {
  const TSNode block = ts_node_parent(if_statement);
  if (ts_node_is_null(block) || !is_kind(block, "block")) return false;
  const TSNode clause = ts_node_parent(block);
  return !ts_node_is_null(clause) && is_kind(clause, "finally_clause");
}

// The block of an `elif` (its consequence) or of an `else` (its body).
std::optional<TSNode> branch_block(TSNode clause) {
  const std::optional<TSNode> consequence = field_child(clause, "consequence");
  return consequence ? consequence : field_child(clause, "body");
}

// The cleanup exemption: an `if` in `finally` that only tears down.
bool is_cleanup_if(TSNode if_statement, const RuleContext& context) {
  if (!is_direct_finally_statement(if_statement)) return false;
  if (has_any_assertion(if_statement, context)) return false;
  const std::optional<TSNode> consequence = field_child(if_statement, "consequence");
  if (!consequence || !is_cleanup_branch(*consequence)) return false;
  for (const TSNode clause : named_children(if_statement)) {
    if (!is_kind(clause, "elif_clause") && !is_kind(clause, "else_clause")) continue;
    const std::optional<TSNode> block = branch_block(clause);
    if (!block || !is_cleanup_branch(*block)) return false;
  }
  return true;
}

bool has_except_clause(TSNode try_statement) {
  const std::vector<TSNode> clauses = named_children(try_statement);
  return std::ranges::any_of(clauses, [](TSNode c) { return is_kind(c, "except_clause"); });
}

Verdict classify_statement(TSNode node, bool test_asserts, const RuleContext& context) {
  const std::string_view k = kind(node);
  bool offending = false;
  if (k == "while_statement" || k == "match_statement") {
    offending = true;
  } else if (k == "try_statement") {
    offending = has_except_clause(node);
  } else if (k == "for_statement") {
    offending = !is_assertion_loop(node, context) && !is_side_effect_loop(node, test_asserts);
  } else if (k == "if_statement") {
    offending = !is_cleanup_if(node, context);
  }
  return offending ? Verdict::Offending : Verdict::NotOffending;
}

// The offending statement of the test that starts first; the search goes on below exempt
// statements.
std::optional<TSNode> find_offending_statement(const TestFunction& test, bool test_asserts,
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
           is_asserting_body_node(candidate, context.config.assert_helpers, [&](TSNode with) {
             return has_expectation_header(with, context.source);
           });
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
    if (const std::optional<TSNode> statement =
            find_offending_statement(test, test_asserts, context)) {
      findings.push_back(finding_at(*statement, context, code(), std::string(kMessage)));
    }
  }
}

}  // namespace quorvel

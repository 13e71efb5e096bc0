/*
 * Reports each test whose body does nothing, by looking at the body's direct statements and
 * stopping at the first that is not a placeholder. Tests without a body or marked skipped are
 * passed over.
 */
#include "rules/qv007_empty_test.h"

#include "quorvel_docs.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// `pass`, or a statement that is nothing but a string literal or `...`.
bool is_placeholder_statement(const SyntaxTree& tree, Node statement) {
  if (tree.is_kind(statement, "pass_statement")) return true;
  // Requiring one child rejects a bare tuple such as `"a", "b"`, and guarantees the child
  // dereferenced below.
  if (!tree.is_kind(statement, "expression_statement") || tree.named_child_count(statement) != 1) {
    return false;
  }
  const Node value = *tree.first_named_child(statement);
  return tree.is_kind(value, "string") || tree.is_kind(value, "ellipsis");
}

bool is_empty_body(const SyntaxTree& tree, Node body) {
  // Stays false when the body yields no statement but comments, so such a body is not reported as
  // empty; one `pass` beside them is enough.
  bool placeholder_seen = false;
  for (const Node statement : tree.named_children(body)) {
    if (tree.is_kind(statement, "comment")) continue;
    if (!is_placeholder_statement(tree, statement)) return false;
    placeholder_seen = true;
  }
  return placeholder_seen;
}

}  // namespace

std::string_view QV007EmptyTest::docs() const { return embedded::qv007_empty_test_md(); }

void QV007EmptyTest::check(const RuleContext& context, std::vector<Finding>& findings) const {
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;
    if (is_empty_body(context.tree, *test.body)) {
      findings.push_back(finding_at(test.node, context, code(),
                                    "test body is empty (pass/ellipsis/docstring only)"));
    }
  }
}

}  // namespace quorvel

#include "rules/qv008_context_patch_stack.h"

#include <string>

#include "quorvel_docs.h"
#include "syntax/expressions.h"
#include "syntax/names.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// The `patch(...)` call a `with` item enters, if it is one. A single item wrapped in
// parentheses, with or without `as`, parses as a parenthesized expression rather than a
// parenthesised clause, so those parentheses are looked through as well.
std::optional<Node> patch_call(const SyntaxTree& tree, Node item) {
  std::optional<Node> value = tree.field_child(item, "value");
  if (!value) value = first_code_child(tree, item);
  while (value &&
         (tree.is_kind(*value, "as_pattern") || tree.is_kind(*value, "parenthesized_expression"))) {
    const std::optional<Node> inner = tree.field_child(*value, "value");
    value = inner ? inner : first_code_child(tree, *value);
  }
  if (!value || !tree.is_kind(*value, "call")) return std::nullopt;
  const std::optional<std::string_view> name = callee_name(tree, *value);
  if (!name || *name != "patch") return std::nullopt;
  return value;
}

}  // namespace

std::string_view QV008ContextPatchStack::docs() const {
  return embedded::qv008_context_patch_stack_md();
}

void QV008ContextPatchStack::check(const RuleContext& context,
                                   std::vector<Finding>& findings) const {
  const SyntaxTree& tree = context.tree;
  const std::size_t limit = context.settings.of<Qv008Settings>().max_patches;
  for (const TestFunction& test : context.tests) {
    if (!test.body) continue;
    std::optional<Node> first_patch;
    std::size_t patches = 0;
    const auto count = [&](Node item) {
      if (!tree.is_kind(item, "with_item")) return;
      const std::optional<Node> call = patch_call(tree, item);
      if (!call) return;
      if (!first_patch) first_patch = call;
      ++patches;
    };
    for (const BodyNode& with : test.body_nodes) {
      // Nested functions and lambdas run on their own schedule; their patches are not the test's.
      if (with.kind != BodyNode::Kind::With || with.nested) continue;
      for (const Node child : tree.named_children(with.node)) {
        if (tree.is_kind(child, "with_clause")) {
          for (const Node item : tree.named_children(child)) count(item);
        } else {
          count(child);
        }
      }
    }
    if (patches > limit) {
      findings.push_back(finding_at(*first_patch, context, code(),
                                    "test has too many `with patch(...)` context managers (" +
                                        std::to_string(patches) + " > " + std::to_string(limit) +
                                        "); consider a single fixture"));
    }
  }
}

}  // namespace quorvel

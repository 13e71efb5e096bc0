#include "rules/qv008_context_patch_stack.h"

#include <string>

#include "tests_in_file.h"

namespace quorvel {
namespace embedded {
std::string_view qv008_context_patch_stack_md();
}

namespace {

// The first named child that is not a comment.
std::optional<TSNode> first_expression(TSNode node) {
  for (const TSNode child : named_children(node)) {
    if (!is_kind(child, "comment")) return child;
  }
  return std::nullopt;
}

// The `patch(...)` call a `with` item enters, if it is one. A single item wrapped in
// parentheses, with or without `as`, parses as a parenthesized expression rather than a
// parenthesised clause, so those parentheses are looked through as well.
std::optional<TSNode> patch_call(TSNode item, std::string_view source) {
  std::optional<TSNode> value = field_child(item, "value");
  if (!value) value = first_expression(item);
  while (value && (is_kind(*value, "as_pattern") || is_kind(*value, "parenthesized_expression"))) {
    const std::optional<TSNode> inner = field_child(*value, "value");
    value = inner ? inner : first_expression(*value);
  }
  if (!value || !is_kind(*value, "call")) return std::nullopt;
  const std::optional<std::string_view> name = callee_name(*value, source);
  if (!name || *name != "patch") return std::nullopt;
  return value;
}

}  // namespace

std::string_view QV008ContextPatchStack::docs() const {
  return embedded::qv008_context_patch_stack_md();
}

void QV008ContextPatchStack::check(const RuleContext& context,
                                   std::vector<Finding>& findings) const {
  const std::size_t limit = context.config.qv008_max_patches;
  for (const TestFunction& test : context.tests) {
    if (!test.body) continue;
    std::optional<TSNode> first_patch;
    std::size_t patches = 0;
    const auto count = [&](TSNode item) {
      if (!is_kind(item, "with_item")) return;
      const std::optional<TSNode> call = patch_call(item, context.source);
      if (!call) return;
      if (!first_patch) first_patch = call;
      ++patches;
    };
    for (const BodyNode& with : test.body_nodes) {
      // Nested functions and lambdas run on their own schedule; their patches are not the test's.
      if (with.kind != BodyNode::Kind::With || with.nested) continue;
      for (const TSNode child : named_children(with.node)) {
        if (is_kind(child, "with_clause")) {
          for (const TSNode item : named_children(child)) count(item);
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

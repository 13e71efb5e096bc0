/*
 * Decides whether a syntax node is an assertion and of which kind. The node's own kind picks the
 * test: assert statements are told apart by their children, calls by the callee's name, and with
 * statements by the calls in their items.
 */
#include "assertions.h"

#include "syntax/names.h"

namespace quorvel {

// Matching is case-sensitive: `assert_valid` passes by its prefix, while `assertEqual` passes only
// if it is listed.
bool is_assertion_helper(std::string_view name, const NameSet& assert_helpers) {
  return assert_helpers.contains(name) || name.starts_with("assert_") ||
         name.starts_with("_assert_");
}

std::optional<AssertionKind> classify_assertion(const SyntaxTree& tree, Node node,
                                                const NameSet* assert_helpers) {
  const std::string_view k = tree.kind(node);
  if (k == "assert_statement") {
    // `assert x` has one named child; `assert x, "why"` has two, the second being the message.
    return tree.named_child_count(node) >= 2 ? AssertionKind::MessageAssert
                                             : AssertionKind::PlainAssert;
  }
  // A null set turns helper calls off altogether, even those with an `assert_` prefix.
  if (k == "call" && assert_helpers) {
    const std::optional<std::string_view> name = callee_name(tree, node);
    if (name && is_assertion_helper(*name, *assert_helpers)) return AssertionKind::HelperCall;
    return std::nullopt;
  }
  if (k == "with_statement" && is_raises_block(tree, node)) return AssertionKind::RaisesBlock;
  return std::nullopt;
}

bool is_raises_block(const SyntaxTree& tree, Node with_statement) {
  return tree.walk(with_statement, [&](Node node) {
    if (!tree.is_kind(node, "with_item")) return false;
    // The search for calls starts at a with_item, so a plain `raises(...)` statement in the
    // block's body is not enough.
    return tree.walk(node, [&](Node inner) {
      if (!tree.is_kind(inner, "call")) return false;
      const std::optional<std::string_view> name = callee_name(tree, inner);
      return name && (*name == "raises" || *name == "warns" || *name == "does_not_raise");
    });
  });
}

}  // namespace quorvel

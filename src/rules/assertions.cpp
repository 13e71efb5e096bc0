/*
 * Decides from a callee's name or a node's syntax alone whether test code asserts.
 */
#include "rules/assertions.h"

#include <optional>

#include "syntax/names.h"

namespace quorvel {

bool is_assertion_helper(std::string_view name, const NameSet& assert_helpers) {
  return assert_helpers.contains(name) || name.starts_with("assert_") ||
         name.starts_with("_assert_");
}

// `assert x` has one named child and is bare; `assert x, "m"` has two.
bool is_bare_assert(const SyntaxTree& tree, Node node) {
  return tree.is_kind(node, "assert_statement") && tree.named_child_count(node) < 2;
}

bool is_raises_block(const SyntaxTree& tree, Node with_statement) {
  // Searching below each item also finds a call under an `as_pattern`, as in `with
  // pytest.raises(E) as info:`.
  return tree.walk(with_statement, [&](Node node) {
    if (!tree.is_kind(node, "with_item")) return false;
    return tree.walk(node, [&](Node inner) {
      if (!tree.is_kind(inner, "call")) return false;
      const std::optional<std::string_view> name = callee_name(tree, inner);
      return name && (*name == "raises" || *name == "warns" || *name == "does_not_raise");
    });
  });
}

}  // namespace quorvel

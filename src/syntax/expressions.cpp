/*
 * Leaves comments out of a node's named children and looks through parentheses with the same
 * filter, so a comment written before the inner expression is not mistaken for it.
 */
#include "syntax/expressions.h"

namespace quorvel {

std::vector<Node> code_children(const SyntaxTree& tree, Node node) {
  std::vector<Node> children = tree.named_children(node);
  std::erase_if(children, [&](Node child) { return tree.is_kind(child, "comment"); });
  return children;
}

std::optional<Node> first_code_child(const SyntaxTree& tree, Node node) {
  std::optional<Node> first;
  tree.any_named_child(node, [&](Node child) {
    if (tree.is_kind(child, "comment")) return false;
    first = child;
    return true;
  });
  return first;
}

Node without_parentheses(const SyntaxTree& tree, Node expression) {
  while (tree.is_kind(expression, "parenthesized_expression")) {
    const std::optional<Node> inner = first_code_child(tree, expression);
    // With nothing but comments inside, the parentheses themselves are the result.
    if (!inner) break;
    expression = *inner;
  }
  return expression;
}

}  // namespace quorvel

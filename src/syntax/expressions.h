#pragma once

#include <optional>
#include <vector>

#include "syntax/syntax_tree.h"

namespace quorvel {

// The named children of `node` that are code: layout and comments left out, the grammar making
// a comment a named child of whatever node it stands in.
std::vector<Node> code_children(const SyntaxTree& tree, Node node);

// The first of `code_children`, if any.
std::optional<Node> first_code_child(const SyntaxTree& tree, Node node);

// The expression inside any number of parentheses, which never change what it computes.
Node without_parentheses(const SyntaxTree& tree, Node expression);

}  // namespace quorvel

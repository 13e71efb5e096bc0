#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "syntax/syntax_tree.h"

namespace quorvel {

// The last name of an identifier or attribute expression.
std::optional<std::string_view> final_identifier(const SyntaxTree& tree, Node node);

// The final identifier of a call's function.
std::optional<std::string_view> callee_name(const SyntaxTree& tree, Node call);

// The dotted name of a decorator's expression (its callee when it is a call), or empty.
std::vector<std::string_view> decorator_segments(const SyntaxTree& tree, Node decorator);

}  // namespace quorvel

#pragma once

#include <string_view>

#include "base/name_set.h"
#include "syntax/syntax_tree.h"
#include "syntax/tests_in_file.h"

namespace quorvel {

// Whether `name` is a configured helper or follows the assert_ / _assert_ convention.
bool is_assertion_helper(std::string_view name, const NameSet& assert_helpers);

// Whether the node is an assert statement without a message.
bool is_bare_assert(const SyntaxTree& tree, Node node);

// Whether a gathered body node asserts: an assert statement, a call to an assertion helper,
// or a with statement for which `asserting_with` holds (the rules differ on which do).
template <class AssertingWith>
bool is_asserting_body_node(const BodyNode& candidate, const NameSet& assert_helpers,
                            AssertingWith&& asserting_with) {
  switch (candidate.kind) {
    case BodyNode::Kind::Assert:
      return true;
    case BodyNode::Kind::Call:
      return candidate.callee && is_assertion_helper(*candidate.callee, assert_helpers);
    case BodyNode::Kind::With:
      return asserting_with(candidate.node);
    case BodyNode::Kind::Branch:
    case BodyNode::Kind::String:
      return false;
  }
  return false;
}

// Whether an item of the `with_statement` calls raises, warns or does_not_raise.
bool is_raises_block(const SyntaxTree& tree, Node with_statement);

}  // namespace quorvel

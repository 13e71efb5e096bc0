#include "rules/qv004_assertion_roulette.h"

#include <cstdint>
#include <string>

#include "quorvel_docs.h"
#include "rules/assertions.h"

namespace quorvel {
namespace {

// The index-th named child that is not a comment: comments sit among operands and
// arguments wherever the source breaks a line inside brackets.
std::optional<Node> nth_operand(const SyntaxTree& tree, Node node, std::uint32_t index) {
  std::optional<Node> found;
  tree.any_named_child(node, [&](Node child) {
    if (tree.is_kind(child, "comment")) return false;
    if (index-- == 0) found = child;
    return found.has_value();
  });
  return found;
}

bool is_namespace_name(const SyntaxTree& tree, Node node) {
  return tree.is_kind(node, "identifier") &&
         (tree.text_is(node, "self") || tree.text_is(node, "cls"));
}

// What a free function's call is about: its first positional argument, if it has one.
std::optional<Node> first_positional_argument(const SyntaxTree& tree, Node call) {
  const std::optional<Node> arguments = tree.field_child(call, "arguments");
  if (!arguments || tree.is_kind(*arguments, "generator_expression")) return std::nullopt;
  const std::optional<Node> first = nth_operand(tree, *arguments, 0);
  if (!first || tree.is_kind(*first, "keyword_argument")) return std::nullopt;
  return first;
}

// Follows an expression down to the node it is about. Each step moves to one child, so
// the chain is followed in a loop however deeply the expression nests.
std::optional<Node> subject_node(const SyntaxTree& tree, Node node) {
  for (;;) {
    const std::string_view k = tree.kind(node);
    std::optional<Node> next;
    if (k == "identifier") {
      return node;
    } else if (k == "attribute") {
      next = tree.field_child(node, "object");
      // `self.result` is the subject; `self` is only the namespace it lives in.
      if (next && is_namespace_name(tree, *next)) return node;
    } else if (k == "subscript") {
      next = tree.field_child(node, "value");
    } else if (k == "call") {
      const std::optional<Node> function = tree.field_child(node, "function");
      if (function && tree.is_kind(*function, "identifier")) {
        next = first_positional_argument(tree, node);
      } else {
        next = function;
      }
    } else if (k == "await" || k == "parenthesized_expression") {
      next = nth_operand(tree, node, 0);
    } else if (k == "not_operator" || k == "unary_operator") {
      next = tree.field_child(node, "argument");
    } else if (k == "boolean_operator") {
      next = tree.field_child(node, "left");
    } else if (k == "comparison_operator") {
      // The operator's kind is "not in" however the two words are spaced.
      const std::optional<Node> op = tree.field_child(node, "operators");
      const bool membership = op && (tree.is_kind(*op, "in") || tree.is_kind(*op, "not in"));
      next = nth_operand(tree, node, membership ? 1 : 0);
    }
    if (!next) return std::nullopt;
    node = *next;
  }
}

}  // namespace

std::optional<std::string_view> assert_subject(const SyntaxTree& tree, Node assert_statement) {
  const std::optional<Node> condition = nth_operand(tree, assert_statement, 0);
  if (!condition) return std::nullopt;
  const std::optional<Node> subject = subject_node(tree, *condition);
  if (!subject || is_namespace_name(tree, *subject)) return std::nullopt;
  return tree.text(*subject);
}

std::string_view QV004AssertionRoulette::baseline_key(std::string_view message) const {
  const std::size_t counts = message.rfind(" (");
  if (counts == std::string_view::npos || !message.ends_with(')')) return message;
  return message.substr(0, counts);
}

std::string_view QV004AssertionRoulette::docs() const {
  return embedded::qv004_assertion_roulette_md();
}

void QV004AssertionRoulette::check(const RuleContext& context,
                                   std::vector<Finding>& findings) const {
  const std::size_t max_asserts = context.settings.of<Qv004Settings>().max_asserts;
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;

    std::vector<Node> bare;
    for (const BodyNode& assertion : test.body_nodes) {
      if (assertion.kind == BodyNode::Kind::Assert &&
          is_bare_assert(context.tree, assertion.node)) {
        bare.push_back(assertion.node);
      }
    }
    if (bare.size() <= max_asserts) continue;

    // A subject whose text is absent (not UTF-8) matches nothing, like a missing one.
    const std::optional<std::string_view> first = assert_subject(context.tree, bare.front());
    bool one_subject = first.has_value();
    for (std::size_t i = 1; one_subject && i < bare.size(); ++i) {
      one_subject = assert_subject(context.tree, bare[i]) == first;
    }
    if (one_subject) continue;

    findings.push_back(
        finding_at(bare.front(), context, code(),
                   "test has too many bare assertions about more than one subject (" +
                       std::to_string(bare.size()) + " > " + std::to_string(max_asserts) + ")"));
  }
}

}  // namespace quorvel

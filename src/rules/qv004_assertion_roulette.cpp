#include "rules/qv004_assertion_roulette.h"

#include <cstdint>
#include <string>

#include "tests_in_file.h"

namespace quorvel {
namespace embedded {
std::string_view qv004_assertion_roulette_md();
}

namespace {

// The index-th named child that is not a comment: comments sit among operands and
// arguments wherever the source breaks a line inside brackets.
std::optional<TSNode> nth_operand(TSNode node, std::uint32_t index) {
  std::optional<TSNode> found;
  any_named_child(node, [&](TSNode child) {
    if (is_kind(child, "comment")) return false;
    if (index-- == 0) found = child;
    return found.has_value();
  });
  return found;
}

bool is_namespace_name(TSNode node, std::string_view source) {
  return is_kind(node, "identifier") &&
         (text_is(node, source, "self") || text_is(node, source, "cls"));
}

// What a free function's call is about: its first positional argument, if it has one.
std::optional<TSNode> first_positional_argument(TSNode call) {
  const std::optional<TSNode> arguments = field_child(call, "arguments");
  if (!arguments || is_kind(*arguments, "generator_expression")) return std::nullopt;
  const std::optional<TSNode> first = nth_operand(*arguments, 0);
  if (!first || is_kind(*first, "keyword_argument")) return std::nullopt;
  return first;
}

// Follows an expression down to the node it is about. Each step moves to one child, so
// the chain is followed in a loop however deeply the expression nests.
std::optional<TSNode> subject_node(TSNode node, std::string_view source) {
  for (;;) {
    const std::string_view k = kind(node);
    std::optional<TSNode> next;
    if (k == "identifier") {
      return node;
    } else if (k == "attribute") {
      next = field_child(node, "object");
      // `self.result` is the subject; `self` is only the namespace it lives in.
      if (next && is_namespace_name(*next, source)) return node;
    } else if (k == "subscript") {
      next = field_child(node, "value");
    } else if (k == "call") {
      const std::optional<TSNode> function = field_child(node, "function");
      if (function && is_kind(*function, "identifier")) {
        next = first_positional_argument(node);
      } else {
        next = function;
      }
    } else if (k == "await" || k == "parenthesized_expression") {
      next = nth_operand(node, 0);
    } else if (k == "not_operator" || k == "unary_operator") {
      next = field_child(node, "argument");
    } else if (k == "boolean_operator") {
      next = field_child(node, "left");
    } else if (k == "comparison_operator") {
      // The operator's kind is "not in" however the two words are spaced.
      const std::optional<TSNode> op = field_child(node, "operators");
      const bool membership = op && (is_kind(*op, "in") || is_kind(*op, "not in"));
      next = nth_operand(node, membership ? 1 : 0);
    }
    if (!next) return std::nullopt;
    node = *next;
  }
}

}  // namespace

std::optional<std::string_view> assert_subject(TSNode assert_statement, std::string_view source) {
  const std::optional<TSNode> condition = nth_operand(assert_statement, 0);
  if (!condition) return std::nullopt;
  const std::optional<TSNode> subject = subject_node(*condition, source);
  if (!subject || is_namespace_name(*subject, source)) return std::nullopt;
  return node_text(*subject, source);
}

std::string_view QV004AssertionRoulette::docs() const {
  return embedded::qv004_assertion_roulette_md();
}

void QV004AssertionRoulette::check(const RuleContext& context,
                                   std::vector<Finding>& findings) const {
  const std::size_t max_asserts = context.config.max_asserts;
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;

    std::vector<TSNode> bare;
    for (const BodyNode& assertion : test.body_nodes) {
      if (assertion.kind == BodyNode::Kind::Assert &&
          classify_assertion(assertion.node, context.source, nullptr) ==
              AssertionKind::PlainAssert) {
        bare.push_back(assertion.node);
      }
    }
    if (bare.size() <= max_asserts) continue;

    // A subject whose text is absent (not UTF-8) matches nothing, like a missing one.
    const std::optional<std::string_view> first = assert_subject(bare.front(), context.source);
    bool one_subject = first.has_value();
    for (std::size_t i = 1; one_subject && i < bare.size(); ++i) {
      one_subject = assert_subject(bare[i], context.source) == first;
    }
    if (one_subject) continue;

    findings.push_back(
        finding_at(bare.front(), context, code(),
                   "test has too many bare assertions about more than one subject (" +
                       std::to_string(bare.size()) + " > " + std::to_string(max_asserts) + ")"));
  }
}

}  // namespace quorvel

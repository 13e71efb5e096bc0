#include "rules/qv103_always_true_assertion.h"

#include <algorithm>
#include <optional>
#include <string>

#include "quorvel_docs.h"
#include "syntax/expressions.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// A literal whose digits before any exponent are all zeros: `0`, `0x0`, `0.0`, `.0e5`, `0j`.
bool is_zero_literal(std::string_view number) {
  std::string_view digits = number;
  if (number.size() > 1 && number[0] == '0' && std::string_view("xXoObB").contains(number[1])) {
    digits.remove_prefix(2);
  } else {
    digits = digits.substr(0, digits.find_first_of("eE"));
  }
  return std::ranges::all_of(digits,
                             [](char c) { return std::string_view("0._jJlL").contains(c); });
}

// A string literal with text outside its interpolations; `f"{x}"` may format as empty.
bool is_non_empty_string(const SyntaxTree& tree, Node string) {
  return tree.any_named_child(string, [&](Node part) {
    return tree.is_kind(part, "string_content") && !tree.text_is(part, "");
  });
}

// Whether a tuple, list, set or dict display holds an element other than `*xs` or `**kw`,
// which may unpack to nothing.
bool holds_an_element(const SyntaxTree& tree, Node display) {
  return std::ranges::any_of(code_children(tree, display), [&](Node element) {
    return !tree.is_kind(element, "list_splat") && !tree.is_kind(element, "dictionary_splat") &&
           !tree.is_kind(element, "parenthesized_list_splat");
  });
}

// What an always-true condition is, as the message names it; none when the condition may be
// false, as a comprehension may be empty.
// `True` and `1` are left out: they are written on purpose, to mark a branch as reached
// (`except E: assert True`), and the test fails elsewhere when it must.
std::optional<std::string_view> always_true_shape(const SyntaxTree& tree, Node condition) {
  const Node value = without_parentheses(tree, condition);
  const std::string_view kind = tree.kind(value);
  if (kind == "tuple" && holds_an_element(tree, value)) return "a non-empty tuple";
  if (kind == "list" && holds_an_element(tree, value)) return "a non-empty list";
  if (kind == "set" && holds_an_element(tree, value)) return "a non-empty set";
  if (kind == "dictionary" && holds_an_element(tree, value)) return "a non-empty dict";
  if (kind == "string" && is_non_empty_string(tree, value)) return "a non-empty string";
  if (kind == "concatenated_string" &&
      std::ranges::any_of(code_children(tree, value),
                          [&](Node part) { return is_non_empty_string(tree, part); })) {
    return "a non-empty string";
  }
  if (kind == "integer" || kind == "float") {
    const std::optional<std::string_view> text = tree.text(value);
    if (text && *text != "1" && !is_zero_literal(*text)) return "a non-zero number";
  }
  if (kind == "ellipsis") return "an ellipsis";
  if (kind == "generator_expression") return "a generator";
  if (kind == "lambda") return "a lambda";
  return std::nullopt;
}

// The helpers that pass when their first argument is truthy.
bool is_truth_helper(std::optional<std::string_view> callee) {
  return callee == "assertTrue" || callee == "assert_" || callee == "failUnless";
}

// The condition an assertion tests: the first operand of an `assert`, or the first positional
// argument of a truth helper; none for anything else.
std::optional<Node> asserted_condition(const SyntaxTree& tree, const BodyNode& candidate) {
  if (candidate.kind == BodyNode::Kind::Assert) {
    const std::vector<Node> operands = code_children(tree, candidate.node);
    if (operands.empty()) return std::nullopt;
    return operands.front();
  }
  if (candidate.kind != BodyNode::Kind::Call || !is_truth_helper(candidate.callee)) {
    return std::nullopt;
  }
  const std::optional<Node> arguments = tree.field_child(candidate.node, "arguments");
  if (!arguments) return std::nullopt;
  // `assertTrue(x for x in xs)`: the generator is the argument list itself.
  if (tree.is_kind(*arguments, "generator_expression")) return arguments;
  const std::vector<Node> passed = code_children(tree, *arguments);
  if (passed.empty() || tree.is_kind(passed.front(), "keyword_argument") ||
      tree.is_kind(passed.front(), "list_splat") ||
      tree.is_kind(passed.front(), "dictionary_splat")) {
    return std::nullopt;
  }
  return passed.front();
}

// How to write what was meant, by the shape of the condition and the assertion.
std::string_view fix_for(std::string_view shape, const BodyNode& candidate) {
  if (shape == "a generator") return "wrap it in all() or any()";
  if (shape == "a non-empty tuple" && candidate.kind == BodyNode::Kind::Assert) {
    return "write `assert condition, message` without the parentheses";
  }
  return "assert a condition on the code under test";
}

}  // namespace

std::string_view QV103AlwaysTrueAssertion::docs() const {
  return embedded::qv103_always_true_assertion_md();
}

void QV103AlwaysTrueAssertion::check(const RuleContext& context,
                                     std::vector<Finding>& findings) const {
  const SyntaxTree& tree = context.tree;
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;
    // Nested helpers count: an always-true assertion there passes whenever it runs.
    for (const BodyNode& candidate : test.body_nodes) {
      const std::optional<Node> condition = asserted_condition(tree, candidate);
      if (!condition) continue;
      const std::optional<std::string_view> shape = always_true_shape(tree, *condition);
      if (!shape) continue;
      const std::string_view form =
          candidate.kind == BodyNode::Kind::Assert ? "assert" : *candidate.callee;
      findings.push_back(finding_at(*condition, context, code(),
                                    std::string(form) + " of " + std::string(*shape) +
                                        " is always true; " +
                                        std::string(fix_for(*shape, candidate))));
    }
  }
}

}  // namespace quorvel

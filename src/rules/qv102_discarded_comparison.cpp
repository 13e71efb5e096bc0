#include "rules/qv102_discarded_comparison.h"

#include <algorithm>
#include <array>
#include <vector>

#include "quorvel_docs.h"
#include "syntax/expressions.h"
#include "syntax/names.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// Builtins that a test calls and discards to see that an object's protocol runs.
constexpr std::array<std::string_view, 12> kProbeBuiltins = {
    "abs",  "bool", "bytes", "complex", "float", "format",
    "hash", "int",  "iter",  "len",     "repr",  "str",
};

// The only code child of the node, if it has exactly one.
std::optional<Node> sole_child(const SyntaxTree& tree, Node node) {
  const std::vector<Node> children = code_children(tree, node);
  if (children.size() != 1) return std::nullopt;
  return children.front();
}

// The value an expression statement computes and drops; none for an assignment, which
// keeps it, and for a statement of several expressions.
std::optional<Node> discarded_value(const SyntaxTree& tree, Node statement) {
  if (!tree.is_kind(statement, "expression_statement")) return std::nullopt;
  const std::optional<Node> value = sole_child(tree, statement);
  if (!value) return std::nullopt;
  return without_parentheses(tree, *value);
}

// A comparison, chained or not, or `not`, `and` and `or` over comparisons alone: once
// `and`/`or` reaches an operand of another kind, the statement may be a conditional call
// written short.
bool is_comparison_only(const SyntaxTree& tree, Node expression) {
  std::vector<Node> pending{expression};
  const auto operand = [&](Node node, std::string_view field) {
    const std::optional<Node> child = tree.field_child(node, field);
    if (child) pending.push_back(*child);
    return child.has_value();
  };
  while (!pending.empty()) {
    const Node value = without_parentheses(tree, pending.back());
    pending.pop_back();
    if (tree.is_kind(value, "comparison_operator")) continue;
    if (tree.is_kind(value, "not_operator")) {
      if (!operand(value, "argument")) return false;
    } else if (tree.is_kind(value, "boolean_operator")) {
      if (!operand(value, "left") || !operand(value, "right")) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Whether a discarded value is an operator or a builtin's view of an object (`x - y`, `-x`,
// `x[k]`, `hash(x)`), which a test evaluates only to exercise the object's protocol. A shift
// is left out: libraries overload `a >> b` and `a << b` to wire things together, a statement
// kept for its effect that says nothing about the test's comparisons.
bool is_protocol_probe(const SyntaxTree& tree, Node value) {
  if (tree.is_kind(value, "binary_operator")) {
    const std::optional<Node> op = tree.field_child(value, "operator");
    return !op || !(tree.text_is(*op, ">>") || tree.text_is(*op, "<<"));
  }
  if (tree.is_kind(value, "unary_operator") || tree.is_kind(value, "subscript")) return true;
  if (!tree.is_kind(value, "call")) return false;
  const std::optional<Node> function = tree.field_child(value, "function");
  if (!function || !tree.is_kind(*function, "identifier")) return false;
  const std::optional<std::string_view> name = tree.text(*function);
  return name && std::ranges::find(kProbeBuiltins, *name) != kProbeBuiltins.end();
}

// Whether a context manager's name says it expects or watches an exception or a warning:
// raises, assertRaisesRegex, assert_raises, does_not_raise, warns, assertWarns,
// catch_warnings, deprecated_call.
bool names_an_exception_check(std::string_view name) {
  for (const std::string_view word : {"raise", "Raise", "warn", "Warn"}) {
    if (name.find(word) != std::string_view::npos) return true;
  }
  return name == "deprecated_call";
}

bool enters_exception_check(const SyntaxTree& tree, Node item) {
  return tree.is_kind(item, "with_item") && tree.walk(item, [&](Node node) {
    if (!tree.is_kind(node, "call")) return false;
    const std::optional<std::string_view> name = callee_name(tree, node);
    return name && names_an_exception_check(*name);
  });
}

// Whether one of the with statement's own items expects an exception or a warning: a
// comparison in its body is evaluated for what it raises, not for its value.
bool is_exception_block(const SyntaxTree& tree, Node with) {
  return tree.any_named_child(with, [&](Node child) {
    if (!tree.is_kind(child, "with_clause")) return enters_exception_check(tree, child);
    return tree.any_named_child(child,
                                [&](Node item) { return enters_exception_check(tree, item); });
  });
}

// Whether the block is the body of a try statement with an except clause, whose
// statements the test runs to see what they raise. The clauses hold blocks of their own, so
// the only block directly under a try statement is its body.
bool is_guarded_try_body(const SyntaxTree& tree, Node block) {
  const std::optional<Node> statement = tree.parent(block);
  if (!statement || !tree.is_kind(*statement, "try_statement")) return false;
  return tree.any_named_child(*statement,
                              [&](Node child) { return tree.is_kind(child, "except_clause"); });
}

// The name a statement of a class body defines: a method's, or a plain assignment's.
std::optional<Node> defined_name(const SyntaxTree& tree, Node statement) {
  if (tree.is_kind(statement, "decorated_definition")) {
    const std::optional<Node> definition = tree.field_child(statement, "definition");
    return definition ? tree.field_child(*definition, "name") : std::nullopt;
  }
  if (tree.is_kind(statement, "function_definition")) return tree.field_child(statement, "name");
  const std::optional<Node> value = sole_child(tree, statement);
  if (!tree.is_kind(statement, "expression_statement") || !value ||
      !tree.is_kind(*value, "assignment")) {
    return std::nullopt;
  }
  return tree.field_child(*value, "left");
}

// Whether the class defines a special method beyond `__init__` (`__eq__`, `__iter__`, ...),
// by a definition or an assignment: an object of it behaves the way the test says.
bool defines_special_method(const SyntaxTree& tree, Node klass) {
  const std::optional<Node> body = tree.field_child(klass, "body");
  return body && tree.any_named_child(*body, [&](Node statement) {
    const std::optional<Node> name = defined_name(tree, statement);
    if (!name || !tree.is_kind(*name, "identifier")) return false;
    const std::optional<std::string_view> text = tree.text(*name);
    return text && text->size() > 4 && text->starts_with("__") && text->ends_with("__") &&
           *text != "__init__";
  });
}

// The comparison statements of the test whose result nothing reads, none when the test
// exercises an object's protocol: it defines a class with special methods, or discards
// operator or builtin results besides, so its comparisons run for their side effects too.
std::vector<Node> discarded_comparisons(const SyntaxTree& tree, Node body) {
  std::vector<Node> comparisons;
  bool exercises_protocol = false;
  tree.walk_pruned(
      body,
      [&](Node node) {
        return !(tree.is_kind(node, "with_statement") && is_exception_block(tree, node)) &&
               !(tree.is_kind(node, "block") && is_guarded_try_body(tree, node));
      },
      [&](Node node) {
        if (tree.is_kind(node, "class_definition") && defines_special_method(tree, node)) {
          exercises_protocol = true;
        }
        if (const std::optional<Node> value = discarded_value(tree, node)) {
          if (is_comparison_only(tree, *value)) comparisons.push_back(node);
          if (is_protocol_probe(tree, *value)) exercises_protocol = true;
        }
        return exercises_protocol;
      });
  if (exercises_protocol) return {};
  return comparisons;
}

}  // namespace

std::string_view QV102DiscardedComparison::docs() const {
  return embedded::qv102_discarded_comparison_md();
}

void QV102DiscardedComparison::check(const RuleContext& context,
                                     std::vector<Finding>& findings) const {
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped || is_pytest_fixture(context.tree, test.node)) continue;
    for (const Node statement : discarded_comparisons(context.tree, *test.body)) {
      findings.push_back(finding_at(statement, context, code(),
                                    "comparison result is discarded, so it cannot fail; "
                                    "add `assert`"));
    }
  }
}

}  // namespace quorvel

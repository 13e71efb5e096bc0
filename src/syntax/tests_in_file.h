#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/syntax_tree.h"

namespace quorvel {

// A node of a test body that the rules look for.
struct BodyNode {
  enum class Kind : std::uint8_t { Call, Assert, With, Branch, String };

  Node node;
  Kind kind;  // Branch: an if, for, while, try or match statement
  // Inside a function or lambda defined in the body, whose code does not run as the test's.
  bool nested = false;
  // Of a call: the final identifier of the function it calls, looked up once for all rules.
  std::optional<std::string_view> callee = std::nullopt;
};

// A test function of the file, found once and read by every rule.
struct TestFunction {
  Node node;
  std::optional<Node> body;
  // Skip-marked (itself or its class), or its first statement skips at run time.
  bool skipped = false;
  // The calls, assert, with and branching statements and the strings of the body in
  // pre-order, gathered in one walk for the rules that would otherwise each walk the body.
  std::vector<BodyNode> body_nodes;
};

// The test functions of the tree in document order: the `function_definition`s named
// "test_..." that are not nested in a function and whose enclosing classes are all named
// "Test...".
std::vector<Node> find_test_functions(const SyntaxTree& tree);

// The test function `node` of the tree, with its body, whether it is skipped, and the nodes
// of its body that the rules look for.
TestFunction describe_test(const SyntaxTree& tree, Node node);

// The test functions of the tree in document order, with their bodies, whether they are
// skipped, and the nodes of their bodies that the rules look for.
std::vector<TestFunction> describe_tests(const SyntaxTree& tree);

// The calls, assert, with and branching statements and the strings below `body`, in pre-order.
std::vector<BodyNode> collect_body_nodes(const SyntaxTree& tree, Node body);

// The test's name after the names of its enclosing classes, joined by ".":
// "TestClass.test_name", or "test_name" at module level.
std::string qualified_test_name(const SyntaxTree& tree, Node test);

// Whether the statement is a docstring: an expression statement of one string literal.
bool is_docstring_statement(const SyntaxTree& tree, Node statement);

// The parameters of a test that pytest fills with fixtures, by name: those without a default
// value that are neither positional-only nor `*args` or `**kwargs`, and not the receiver of a
// method.
std::vector<std::string_view> fixture_parameters(const SyntaxTree& tree, Node test);

// Whether the function is a pytest fixture: a decorator named `fixture` (`pytest.fixture`,
// `pytest.fixture(scope=...)`, `fixture`), which pytest never collects as a test.
bool is_pytest_fixture(const SyntaxTree& tree, Node function);

// Whether a `decorated_definition` carries @pytest.mark.skip or @pytest.mark.xfail.
bool has_skip_marker(const SyntaxTree& tree, std::optional<Node> node);

// Whether the test or its nearest enclosing class carries a skip marker.
bool is_skip_marked(const SyntaxTree& tree, Node test);

// Whether the test's first real statement is a runtime skip call.
bool starts_with_runtime_skip(const SyntaxTree& tree, Node test);

// Whether a call is pytest.skip(...), self.skip(...) or self.skipTest(...).
bool is_runtime_skip_call(const SyntaxTree& tree, Node call);

inline bool is_skipped_test(const SyntaxTree& tree, Node test) {
  return is_skip_marked(tree, test) || starts_with_runtime_skip(tree, test);
}

}  // namespace quorvel

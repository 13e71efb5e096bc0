#include "rules/qv104_fake_mock_assertion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/name_set.h"
#include "quorvel_docs.h"
#include "syntax/expressions.h"
#include "syntax/names.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// The assertion methods of `unittest.mock`'s mocks. A misspelling of one that starts with
// `assert` (or `assret`, `asert`, ...) is left alone: the mock raises AttributeError for it, so
// the test fails loudly instead of passing.
constexpr std::array<std::string_view, 14> kAssertionMethods = {
    "assert_called",           "assert_called_once",       "assert_called_with",
    "assert_called_once_with", "assert_any_call",          "assert_has_calls",
    "assert_not_called",       "assert_awaited",           "assert_awaited_once",
    "assert_awaited_with",     "assert_awaited_once_with", "assert_any_await",
    "assert_has_awaits",       "assert_not_awaited",
};

// Those methods without their `assert_`, which a mock answers with a new mock, checking
// nothing (newer Pythons refuse some of them, older ones and `unsafe=True` mocks do not).
// `called` is left out, being a real attribute of a mock, and `awaited`, being too common a
// word to tell a mock by.
constexpr std::array<std::string_view, 12> kLookalikes = {
    "called_once",  "called_with",  "called_once_with",  "any_call",  "has_calls",  "not_called",
    "awaited_once", "awaited_with", "awaited_once_with", "any_await", "has_awaits", "not_awaited",
};

// The lookalikes of the assertions that take no arguments. Called with some, the name belongs
// to a fake of the suite's own that asks about a route or a method (`fake.not_called("get")`).
constexpr std::array<std::string_view, 4> kArgumentlessLookalikes = {"called_once", "not_called",
                                                                     "awaited_once", "not_awaited"};

// The callees that make a mock: unittest.mock's classes, its patchers and their namesakes in
// pytest-mock and asynctest.
constexpr std::array<std::string_view, 8> kMockFactories = {
    "Mock",          "MagicMock",       "AsyncMock", "NonCallableMock", "NonCallableMagicMock",
    "CoroutineMock", "create_autospec", "patch",
};

// What a statement leaves to chance: the expression it evaluates or asserts.
struct Checked {
  Node expression;
  bool asserted;  // by `assert` or assertTrue, which always holds for a fake check
};

// A check of a mock that cannot fail.
struct FakeCheck {
  Node node;
  std::string_view name;
  // A lookalike called, on `receiver`; otherwise an assertion method named but not called.
  bool called;
  Node receiver;
  bool asserted;  // the fix is then a statement of its own
};

// The expression inside parentheses and `await`, neither of which changes what it checks.
Node unwrapped(const SyntaxTree& tree, Node expression) {
  while (tree.is_kind(expression, "parenthesized_expression") ||
         tree.is_kind(expression, "await")) {
    const std::optional<Node> inner = first_code_child(tree, expression);
    if (!inner) break;
    expression = *inner;
  }
  return expression;
}

// The argument that an `assertTrue(...)` call asserts, if it is one.
std::optional<Node> asserted_by_assert_true(const SyntaxTree& tree, Node call) {
  const std::optional<std::string_view> callee = callee_name(tree, call);
  if (!callee || *callee != "assertTrue") return std::nullopt;
  const std::optional<Node> arguments = tree.field_child(call, "arguments");
  if (!arguments || !tree.is_kind(*arguments, "argument_list")) return std::nullopt;
  const std::optional<Node> first = first_code_child(tree, *arguments);
  if (!first || tree.is_kind(*first, "keyword_argument")) return std::nullopt;
  return first;
}

std::optional<Checked> checked_expression(const SyntaxTree& tree, Node statement) {
  if (tree.is_kind(statement, "assert_statement")) {
    const std::optional<Node> condition = first_code_child(tree, statement);
    if (!condition) return std::nullopt;
    return Checked{unwrapped(tree, *condition), true};
  }
  if (tree.named_child_count(statement) != 1) return std::nullopt;
  const Node expression = *tree.first_named_child(statement);
  if (tree.is_kind(expression, "call")) {
    if (const std::optional<Node> asserted = asserted_by_assert_true(tree, expression)) {
      return Checked{unwrapped(tree, *asserted), true};
    }
  }
  return Checked{unwrapped(tree, expression), false};
}

bool has_arguments(const SyntaxTree& tree, Node call) {
  const std::optional<Node> arguments = tree.field_child(call, "arguments");
  return arguments && first_code_child(tree, *arguments);
}

// Whether the chain of attributes, subscripts and calls below `receiver` passes through a call
// with arguments: the object a fluent expectation builds from its subject, as in
// `expect(m).to.be.called_once_with(1)` or `api("send").not_called()`, whose methods of these
// names are real checks. A mock called without arguments, as in `m().write`, is still a mock.
bool built_from_arguments(const SyntaxTree& tree, Node receiver) {
  std::optional<Node> link = receiver;
  while (link) {
    if (tree.is_kind(*link, "attribute")) {
      link = tree.field_child(*link, "object");
    } else if (tree.is_kind(*link, "subscript")) {
      link = tree.field_child(*link, "value");
    } else if (tree.is_kind(*link, "parenthesized_expression")) {
      link = first_code_child(tree, *link);
    } else if (tree.is_kind(*link, "call")) {
      if (has_arguments(tree, *link)) return true;
      link = tree.field_child(*link, "function");
    } else {
      return false;
    }
  }
  return false;
}

// Whether the lookalike is called the way a mock's assertion would be: not on the test itself
// (`self.not_called()` is a helper of the suite), not on what a fluent expectation builds, and
// without arguments where the assertion takes none.
bool called_like_an_assertion(const SyntaxTree& tree, Node call, std::string_view name,
                              Node receiver) {
  if (tree.text_is(receiver, "self") || tree.text_is(receiver, "cls")) return false;
  if (built_from_arguments(tree, receiver)) return false;
  return !is_one_of(name, kArgumentlessLookalikes) || !has_arguments(tree, call);
}

std::optional<FakeCheck> fake_check(const SyntaxTree& tree, Checked checked) {
  const Node expression = checked.expression;
  if (tree.is_kind(expression, "call")) {
    const std::optional<Node> function = tree.field_child(expression, "function");
    if (!function || !tree.is_kind(*function, "attribute")) return std::nullopt;
    const std::optional<std::string_view> name = final_identifier(tree, *function);
    const std::optional<Node> receiver = tree.field_child(*function, "object");
    if (!name || !receiver || !is_one_of(*name, kLookalikes) ||
        !called_like_an_assertion(tree, expression, *name, *receiver)) {
      return std::nullopt;
    }
    return FakeCheck{expression, *name, true, *receiver, checked.asserted};
  }
  if (tree.is_kind(expression, "attribute")) {
    const std::optional<std::string_view> name = final_identifier(tree, expression);
    if (name && is_one_of(*name, kAssertionMethods)) {
      return FakeCheck{expression, *name, false, expression, checked.asserted};
    }
  }
  return std::nullopt;
}

// Whether the call makes a mock, as `Mock()`, `mocker.MagicMock()` or `patch.object(...)` do.
bool makes_a_mock(const SyntaxTree& tree, Node call) {
  const std::optional<Node> function = tree.field_child(call, "function");
  if (!function) return false;
  const std::optional<std::string_view> name = final_identifier(tree, *function);
  if (name && is_one_of(*name, kMockFactories)) return true;
  if (!name || *name != "object" || !tree.is_kind(*function, "attribute")) return false;
  const std::optional<Node> patcher = tree.field_child(*function, "object");
  const std::optional<std::string_view> patcher_name =
      patcher ? final_identifier(tree, *patcher) : std::nullopt;
  return patcher_name && *patcher_name == "patch";
}

bool names_a_mock(std::string_view name) {
  constexpr std::string_view kMock = "mock";
  return std::ranges::search(name, kMock, [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }).begin() != name.end();
}

// How many `@patch(...)` and `@patch.object(...)` decorators the test has: each passes a mock
// to one of its first parameters.
std::size_t patch_decorators(const SyntaxTree& tree, Node test) {
  const std::optional<Node> decorated = tree.parent(test);
  if (!decorated || !tree.is_kind(*decorated, "decorated_definition")) return 0;
  std::size_t count = 0;
  tree.any_named_child(*decorated, [&](Node child) {
    if (!tree.is_kind(child, "decorator")) return false;
    const std::vector<std::string_view> segments = decorator_segments(tree, child);
    if (!segments.empty() &&
        (segments.back() == "patch" || (segments.size() > 1 && segments.back() == "object" &&
                                        segments[segments.size() - 2] == "patch"))) {
      ++count;
    }
    return false;
  });
  return count;
}

// Whether the test binds `target` (a name, or an attribute such as `api.get`) to a new mock:
// `target = Mock()`, `with patch(...) as target`, or one of the first parameters, which
// patch decorators fill.
bool bound_to_a_mock(const SyntaxTree& tree, const TestFunction& test, std::string_view target) {
  if (const std::size_t patches = patch_decorators(tree, test.node)) {
    const std::vector<std::string_view> parameters = fixture_parameters(tree, test.node);
    const auto patched =
        parameters.begin() + static_cast<std::ptrdiff_t>(std::min(patches, parameters.size()));
    if (std::find(parameters.begin(), patched, target) != patched) return true;
  }
  return tree.walk(*test.body, [&](Node node) {
    std::optional<Node> bound;
    std::optional<Node> value;
    if (tree.is_kind(node, "assignment")) {
      bound = tree.field_child(node, "left");
      value = tree.field_child(node, "right");
      // `a = b.c = Mock()` binds both to the mock.
      while (value && tree.is_kind(*value, "assignment")) value = tree.field_child(*value, "right");
    } else if (tree.is_kind(node, "as_pattern")) {
      const std::optional<Node> alias = tree.field_child(node, "alias");
      bound = alias ? first_code_child(tree, *alias) : std::nullopt;
      value = first_code_child(tree, node);
    }
    return bound && value && tree.text_is(*bound, target) && tree.is_kind(*value, "call") &&
           makes_a_mock(tree, *value);
  });
}

// Whether the receiver shows itself a mock: a name along its chain says so (`mock_post`,
// `session_mock.exec`), or the test binds it or an object it belongs to to a new mock. What an
// assert asks of anything else may be a real question: spy libraries and fakes of a suite's
// own answer `called_with` or `has_calls` with whether it was so.
bool shown_to_be_a_mock(const SyntaxTree& tree, const TestFunction& test, Node receiver) {
  std::optional<Node> link = receiver;
  while (link) {
    if (tree.is_kind(*link, "identifier") || tree.is_kind(*link, "attribute")) {
      const std::optional<std::string_view> name = final_identifier(tree, *link);
      const std::optional<std::string_view> text = tree.text(*link);
      if ((name && names_a_mock(*name)) || (text && bound_to_a_mock(tree, test, *text))) {
        return true;
      }
    }
    if (tree.is_kind(*link, "attribute")) {
      link = tree.field_child(*link, "object");
    } else if (tree.is_kind(*link, "call")) {
      link = tree.field_child(*link, "function");
    } else if (tree.is_kind(*link, "subscript")) {
      link = tree.field_child(*link, "value");
    } else if (tree.is_kind(*link, "parenthesized_expression")) {
      link = first_code_child(tree, *link);
    } else {
      return false;
    }
  }
  return false;
}

// Whether a `with` statement expects an exception of its body.
bool expects_exception(const SyntaxTree& tree, Node with_statement) {
  return tree.any_named_child(with_statement, [&](Node clause) {
    return tree.is_kind(clause, "with_clause") && tree.walk(clause, [&](Node node) {
      if (!tree.is_kind(node, "call")) return false;
      const std::optional<std::string_view> name = callee_name(tree, node);
      return name && (*name == "raises" || *name == "assertRaises" || *name == "assertRaisesRegex");
    });
  });
}

// Whether the statement runs in the body of a `with` that expects an exception: there the test
// is about what the mock raises, and a check that does nothing leaves the block to fail.
bool expects_exception_around(const SyntaxTree& tree, Node statement, Node body) {
  for (std::optional<Node> up = tree.parent(statement); up && *up != body; up = tree.parent(*up)) {
    if (tree.is_kind(*up, "with_statement") && expects_exception(tree, *up)) return true;
  }
  return false;
}

// The lookalikes and assertion names that the file defines itself, as a function or method
// or as an assigned name or attribute: a hand-written fake whose `called_with` answers a
// question, or an `assert_called_once` property that asserts when read.
NameSet names_the_file_defines(const SyntaxTree& tree) {
  NameSet names;
  const auto add = [&](Node identifier) {
    const std::optional<std::string_view> text = tree.text(identifier);
    if (text && (is_one_of(*text, kLookalikes) || is_one_of(*text, kAssertionMethods))) {
      names.emplace(*text);
    }
  };
  tree.walk(tree.root(), [&](Node node) {
    if (tree.is_kind(node, "function_definition")) {
      if (const std::optional<Node> name = tree.field_child(node, "name")) add(*name);
    } else if (tree.is_kind(node, "assignment") || tree.is_kind(node, "augmented_assignment")) {
      if (const std::optional<Node> left = tree.field_child(node, "left")) {
        tree.walk(*left, [&](Node target) {
          if (tree.is_kind(target, "identifier")) add(target);
          return false;
        });
      }
    }
    return false;
  });
  return names;
}

// The fake check that a statement of the test makes, if it makes one.
std::optional<FakeCheck> fake_check_of(const SyntaxTree& tree, const TestFunction& test,
                                       Node statement) {
  const std::optional<Checked> checked = checked_expression(tree, statement);
  const std::optional<FakeCheck> fake = checked ? fake_check(tree, *checked) : std::nullopt;
  if (!fake || expects_exception_around(tree, statement, *test.body)) return std::nullopt;
  // A statement drops whatever a lookalike returns, but an assert keeps it, and only a mock's
  // answer is sure to be truthy.
  if (fake->called && fake->asserted && !shown_to_be_a_mock(tree, test, fake->receiver)) {
    return std::nullopt;
  }
  return fake;
}

}  // namespace

std::string_view QV104FakeMockAssertion::docs() const {
  return embedded::qv104_fake_mock_assertion_md();
}

void QV104FakeMockAssertion::check(const RuleContext& context,
                                   std::vector<Finding>& findings) const {
  const SyntaxTree& tree = context.tree;
  // Looked up once a fake check turns up, which few files have.
  std::optional<NameSet> defined;
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;
    // Helpers defined in the test are its code: a fake check there cannot fail either.
    tree.walk_steps(*test.body, [&](Node node) {
      if (!tree.is_kind(node, "expression_statement") && !tree.is_kind(node, "assert_statement")) {
        return WalkStep::Continue;
      }
      const std::optional<FakeCheck> fake = fake_check_of(tree, test, node);
      if (!fake) return WalkStep::SkipChildren;
      if (!defined) defined = names_the_file_defines(tree);
      if (defined->contains(fake->name)) return WalkStep::SkipChildren;
      const std::string name(fake->name);
      const std::string where = fake->asserted ? " as a statement" : "";
      findings.push_back(finding_at(
          fake->node, context, code(),
          fake->called
              ? "`" + name + "` is not a mock assertion and cannot fail; call `assert_" + name +
                    "`" + where
              : "mock assertion `" + name + "` is not called and cannot fail; call it" + where));
      return WalkStep::SkipChildren;
    });
  }
}

}  // namespace quorvel

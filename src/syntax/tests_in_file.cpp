/*
 * Finds the Python test functions of a parsed tree and gathers what the rules need to know about
 * each one. `find_test_functions` picks the definitions by name; `describe_test` then adds the
 * body, the skip state and one flat list of the body's interesting nodes, so that rules can scan
 * that list instead of the tree. The other functions answer questions about a single definition,
 * climbing through `parent` for decorators and enclosing classes and going down through fields and
 * named children. Apart from one symbol table built on first use, nothing is kept between calls.
 */
#include "syntax/tests_in_file.h"

#include <utility>

#include "syntax/names.h"

namespace quorvel {
namespace {

// An absent name and a name whose bytes are not valid UTF-8 both count as not matching.
bool name_starts_with(const SyntaxTree& tree, std::optional<Node> name, std::string_view prefix) {
  if (!name) return false;
  const std::optional<std::string_view> text = tree.text(*name);
  return text && text->starts_with(prefix);
}

// The underscore is part of the prefix: `test_login` qualifies, `testing` and a bare `test` do
// not.
bool is_test_name(const SyntaxTree& tree, Node function) {
  return name_starts_with(tree, tree.field_child(function, "name"), "test_");
}

// Here the prefix has no underscore, so `TestLogin`, `Testing` and a bare `Test` all qualify.
bool is_test_class(const SyntaxTree& tree, Node klass) {
  return name_starts_with(tree, tree.field_child(klass, "name"), "Test");
}

// What `collect_body_nodes` makes of a node, by kind.
enum class BodyCategory : std::uint8_t { Other, Call, Assert, With, Branch, String, NestedScope };

// The category of every grammar symbol, by its name: the walk over every node of every test
// body then looks up one byte instead of comparing names.
std::vector<BodyCategory> body_categories() {
  // Indexed by symbol, so symbols that share a type name all get the same category, and names not
  // listed below stay Other.
  std::vector<BodyCategory> categories(symbol_count(), BodyCategory::Other);
  for (std::size_t symbol = 0; symbol < categories.size(); ++symbol) {
    const std::string_view k = kind_name(static_cast<TSSymbol>(symbol));
    if (k == "call") {
      categories[symbol] = BodyCategory::Call;
    } else if (k == "assert_statement") {
      categories[symbol] = BodyCategory::Assert;
    } else if (k == "with_statement") {
      categories[symbol] = BodyCategory::With;
    } else if (k == "if_statement" || k == "for_statement" || k == "while_statement" ||
               k == "try_statement" || k == "match_statement") {
      categories[symbol] = BodyCategory::Branch;
    } else if (k == "string") {
      categories[symbol] = BodyCategory::String;
    } else if (k == "function_definition" || k == "lambda") {
      categories[symbol] = BodyCategory::NestedScope;
    }
  }
  return categories;
}

BodyCategory body_category(const SyntaxTree& tree, Node node) {
  // Built on the first call and only read afterwards; the language makes that initialisation
  // happen once even when threads race to it.
  static const std::vector<BodyCategory> kBodyCategories = body_categories();
  const TSSymbol symbol = tree.symbol(node);
  // tree-sitter's ERROR symbol is the largest `TSSymbol` value, not an index into the grammar's
  // symbols, so the bound check is what keeps such a node from reading past the table.
  return symbol < kBodyCategories.size() ? kBodyCategories[symbol] : BodyCategory::Other;
}

}  // namespace

std::vector<Node> find_test_functions(const SyntaxTree& tree) {
  // Pruned where nothing below can be a test: inside any function, or inside a class
  // whose name does not qualify, so that no definition's ancestors are looked at again.
  std::vector<Node> tests;
  tree.walk_steps(tree.root(), [&](Node node) {
    const std::string_view k = tree.kind(node);
    if (k == "function_definition") {
      if (is_test_name(tree, node)) tests.push_back(node);
      // Skipped whether or not the function is a test: a `test_inner` defined inside `helper` or
      // inside `test_outer` is never reached.
      return WalkStep::SkipChildren;
    }
    if (k == "class_definition" && !is_test_class(tree, node)) return WalkStep::SkipChildren;
    // Decorated definitions, `if` blocks and qualifying classes are all entered, so tests inside
    // them are found.
    return WalkStep::Continue;
  });
  return tests;
}

TestFunction describe_test(const SyntaxTree& tree, Node node) {
  TestFunction test{.node = node,
                    .body = tree.field_child(node, "body"),
                    .skipped = is_skipped_test(tree, node),
                    .body_nodes = {}};
  // Without a body the list stays empty.
  if (test.body) test.body_nodes = collect_body_nodes(tree, *test.body);
  return test;
}

std::vector<TestFunction> describe_tests(const SyntaxTree& tree) {
  std::vector<TestFunction> tests;
  for (const Node node : find_test_functions(tree)) tests.push_back(describe_test(tree, node));
  return tests;
}

// Each node is recorded at most once, parents before children: `f(g("x"))` gives the call of `f`,
// the call of `g`, then the string. A docstring of the body is listed as a String too.
std::vector<BodyNode> collect_body_nodes(const SyntaxTree& tree, Node body) {
  std::vector<BodyNode> found;
  const auto collect = [&](Node node, BodyCategory category, bool nested) {
    switch (category) {
      case BodyCategory::Call:
        found.push_back({node, BodyNode::Kind::Call, nested, callee_name(tree, node)});
        break;
      case BodyCategory::Assert:
        found.push_back({node, BodyNode::Kind::Assert, nested});
        break;
      case BodyCategory::With:
        found.push_back({node, BodyNode::Kind::With, nested});
        break;
      case BodyCategory::Branch:
        found.push_back({node, BodyNode::Kind::Branch, nested});
        break;
      case BodyCategory::String:
        found.push_back({node, BodyNode::Kind::String, nested});
        break;
      case BodyCategory::Other:
      case BodyCategory::NestedScope:
        break;
    }
  };
  tree.walk_steps(body, [&](Node node) {
    const BodyCategory category = body_category(tree, node);
    // The start node is exempt, so a `body` that is itself a function or lambda is still gathered
    // as not nested.
    if (node != body && category == BodyCategory::NestedScope) {
      // Everything below a nested definition is nested, however deep.
      tree.walk(node, [&](Node inner) {
        // The inner walk does not stop at further functions, so a lambda inside a nested function
        // is covered here as well.
        collect(inner, body_category(tree, inner), true);
        return false;
      });
      // The inner walk has already covered this subtree; entering it again would list its nodes a
      // second time with `nested` false.
      return WalkStep::SkipChildren;
    }
    collect(node, category, false);
    return WalkStep::Continue;
  });
  return found;
}

// Only the last segment is compared, so the module may be imported under another name. Decorators
// hang on the parent `decorated_definition`, not on the function, so an undecorated function fails
// at the first test.
bool is_pytest_fixture(const SyntaxTree& tree, Node function) {
  const std::optional<Node> decorated = tree.parent(function);
  if (!decorated || !tree.is_kind(*decorated, "decorated_definition")) return false;
  return tree.any_named_child(*decorated, [&](Node child) {
    if (!tree.is_kind(child, "decorator")) return false;
    const std::vector<std::string_view> segments = decorator_segments(tree, child);
    // The emptiness test must come first, since `back()` on an empty vector is undefined.
    return !segments.empty() && segments.back() == "fixture";
  });
}

// Takes an optional so that callers can pass the result of `parent` unchecked; an absent node or
// one of another kind carries no marker.
bool has_skip_marker(const SyntaxTree& tree, std::optional<Node> node) {
  if (!node || !tree.is_kind(*node, "decorated_definition")) return false;
  return tree.any_named_child(*node, [&](Node child) {
    if (!tree.is_kind(child, "decorator")) return false;
    const std::vector<std::string_view> segments = decorator_segments(tree, child);
    // The match is exact: `pytest.mark.skipif` and a two-segment `mark.skip` do not count.
    return segments.size() == 3 && segments[0] == "pytest" && segments[1] == "mark" &&
           (segments[2] == "skip" || segments[2] == "xfail");
  });
}

bool is_docstring_statement(const SyntaxTree& tree, Node statement) {
  if (!tree.is_kind(statement, "expression_statement") || tree.named_child_count(statement) != 1) {
    return false;
  }
  // The count of one checked above guarantees that this child exists, so the dereference holds.
  return tree.is_kind(*tree.first_named_child(statement), "string");
}

namespace {

// A function defined in a class body, other than a static method, receives its instance or
// class as its first parameter.
bool has_receiver(const SyntaxTree& tree, Node function) {
  // Climbs from the function past its `decorated_definition`, if any, to the block and then to the
  // block's owner. A module-level function runs out of parents at the module and gets false.
  std::optional<Node> definition = function;
  const std::optional<Node> decorated = tree.parent(function);
  if (decorated && tree.is_kind(*decorated, "decorated_definition")) {
    const bool is_static = tree.any_named_child(*decorated, [&](Node child) {
      return tree.is_kind(child, "decorator") &&
             decorator_segments(tree, child) == std::vector<std::string_view>{"staticmethod"};
    });
    if (is_static) return false;
    definition = decorated;
  }
  const std::optional<Node> block = tree.parent(*definition);
  const std::optional<Node> owner = block ? tree.parent(*block) : std::nullopt;
  return owner && tree.is_kind(*owner, "class_definition");
}

}  // namespace

// For a method `(self, a, /, b, c: int, d=1, *args)`, `self` is dropped as receiver, `a` is added
// and then cleared at the `/`, `b` and `c` are added, and `d` and `*args` match neither accepted
// form, leaving `b` and `c`.
std::vector<std::string_view> fixture_parameters(const SyntaxTree& tree, Node test) {
  std::vector<std::string_view> names;
  const std::optional<Node> parameters = tree.field_child(test, "parameters");
  if (!parameters) return names;
  bool receiver = has_receiver(tree, test);
  tree.any_named_child(*parameters, [&](Node parameter) {
    if (tree.is_kind(parameter, "positional_separator")) {
      // Everything gathered before the `/` is positional-only, which pytest does not fill by name.
      names.clear();
      return false;
    }
    std::optional<Node> name;
    if (tree.is_kind(parameter, "identifier")) {
      name = parameter;
    } else if (tree.is_kind(parameter, "typed_parameter")) {
      name = tree.first_named_child(parameter);
    }
    // `exchange` clears the flag as it reads it, so only one parameter is dropped. This comes
    // before the name test so that a receiver of any form uses up the flag.
    if (std::exchange(receiver, false)) return false;
    // Also rejects an annotated `*args: int`, a `typed_parameter` whose first child is not an
    // identifier.
    if (!name || !tree.is_kind(*name, "identifier")) return false;
    if (const std::optional<std::string_view> text = tree.text(*name)) names.push_back(*text);
    return false;
  });
  return names;
}

// Climbs outwards and prepends each class: `test_x` becomes `TestB.test_x`, then
// `TestA.TestB.test_x`. An unreadable name contributes an empty string, but its dot remains.
std::string qualified_test_name(const SyntaxTree& tree, Node test) {
  const auto name_of = [&](Node definition) {
    const std::optional<Node> name = tree.field_child(definition, "name");
    const std::optional<std::string_view> text = name ? tree.text(*name) : std::nullopt;
    return std::string(text.value_or(""));
  };
  std::string qualified = name_of(test);
  for (std::optional<Node> ancestor = tree.parent(test); ancestor;
       ancestor = tree.parent(*ancestor)) {
    if (tree.is_kind(*ancestor, "class_definition"))
      qualified = name_of(*ancestor) + "." + qualified;
  }
  return qualified;
}

bool is_skip_marked(const SyntaxTree& tree, Node test) {
  const std::optional<Node> parent = tree.parent(test);
  if (has_skip_marker(tree, parent)) return true;
  for (std::optional<Node> ancestor = parent; ancestor; ancestor = tree.parent(*ancestor)) {
    if (tree.is_kind(*ancestor, "class_definition")) {
      // Returns at the nearest class either way, so a marker on a class further out is not
      // consulted.
      return has_skip_marker(tree, tree.parent(*ancestor));
    }
  }
  return false;
}

bool starts_with_runtime_skip(const SyntaxTree& tree, Node test) {
  const std::optional<Node> body = tree.field_child(test, "body");
  if (!body) return false;
  for (const Node statement : tree.named_children(*body)) {
    // Comments and bare string statements are passed over; the first statement of another kind
    // decides the result within this iteration.
    if (tree.is_kind(statement, "comment") || is_docstring_statement(tree, statement)) continue;
    if (!tree.is_kind(statement, "expression_statement")) return false;
    const std::optional<Node> call = tree.first_named_child(statement);
    return call && tree.is_kind(*call, "call") && is_runtime_skip_call(tree, *call);
  }
  return false;
}

// Matches on spelling alone, without resolving imports: a bare `skip()` or `pt.skip()` is not
// recognised, nor is a receiver that is itself an attribute, as in `a.pytest.skip()`.
bool is_runtime_skip_call(const SyntaxTree& tree, Node call) {
  const std::optional<Node> function = tree.field_child(call, "function");
  if (!function || !tree.is_kind(*function, "attribute")) return false;
  const std::optional<Node> receiver = tree.field_child(*function, "object");
  const std::optional<Node> attribute = tree.field_child(*function, "attribute");
  if (!receiver || !attribute || !tree.is_kind(*receiver, "identifier")) return false;
  if (tree.text_is(*receiver, "pytest")) return tree.text_is(*attribute, "skip");
  if (tree.text_is(*receiver, "self")) {
    return tree.text_is(*attribute, "skip") || tree.text_is(*attribute, "skipTest");
  }
  return false;
}

}  // namespace quorvel

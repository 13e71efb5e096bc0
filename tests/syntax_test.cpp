/*
 * Parses short Python snippets and checks what the syntax layer and the rule helpers built on it
 * report about them. Most tests build a Parsed, pick a node by grammar kind with first(), hand
 * tree and node to the function under test and compare plain strings or flags. The table-driven
 * suites keep source and expectation side by side, so a new case needs no new test body.
 * SyntaxTreeTest and the field lookup test instead put the same questions to the tree-sitter C API
 * and require equal answers. A Node serves as a position in its tree's node table, so it must be
 * used with the tree it came from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "rules/assertions.h"
#include "rules/qv003_no_assertion.h"
#include "rules/registry.h"
#include "rules/rule.h"
#include "support/rule_harness.h"
#include "syntax/names.h"
#include "syntax/syntax_tree.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// A parsed snippet and the first node of a kind in it.
struct Parsed {
  SyntaxTree tree;

  // The parse result is dereferenced at once, so a snippet must be one that yields a tree. Python
  // with syntax errors does, and so does a source holding an invalid UTF-8 byte.
  explicit Parsed(std::string text) : tree(*SyntaxTree::parse(std::move(text))) {}

  Node root() const { return tree.root(); }
  std::string_view source() const { return tree.source(); }

  // Walks in pre-order, so an outer node wins over one of the same kind inside it: in "make()(1)"
  // the first call is the whole expression, not "make()". A missing kind records a test failure
  // and falls back to the root, which gives the caller a usable node instead of an empty optional.
  Node first(std::string_view wanted) const {
    std::optional<Node> found;
    tree.walk(root(), [&](Node node) {
      if (tree.is_kind(node, wanted)) found = node;
      // Returning true ends the walk, so a later match cannot overwrite the first one.
      return found.has_value();
    });
    // An ASSERT macro cannot be used here, because it returns without a value and this method
    // returns a Node.
    EXPECT_TRUE(found) << "no " << wanted << " in: " << source();
    return found.value_or(root());
  }

  // Text is absent when the source is not valid UTF-8; the marker keeps that case distinct from an
  // empty string in failure output.
  std::string text(Node node) const { return std::string(tree.text(node).value_or("<absent>")); }
};

// Puts a dot before each part once something has been written, so {"pytest", "mark", "skip"}
// becomes "pytest.mark.skip" and an empty list becomes "".
std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (const std::string_view part : parts) out += (out.empty() ? "" : ".") + std::string(part);
  return out;
}

struct TestsCase {
  std::string source;
  std::vector<std::string> tests;  // names, in document order
};

class FindTestFunctionsTest : public ::testing::TestWithParam<TestsCase> {};

// Compares two routes to the same answer: the nodes from find_test_functions and the records from
// describe_tests. Vectors are compared, so order and duplicates count as well as membership.
TEST_P(FindTestFunctionsTest, FindsExactlyTheTests) {
  const Parsed parsed(GetParam().source);
  std::vector<std::string> names;
  for (const Node test : find_test_functions(parsed.tree)) {
    names.push_back(parsed.text(*parsed.tree.field_child(test, "name")));
  }
  EXPECT_EQ(names, GetParam().tests) << GetParam().source;

  std::vector<std::string> described;
  for (const TestFunction& test : describe_tests(parsed.tree)) {
    described.push_back(parsed.text(*parsed.tree.field_child(test.node, "name")));
    // Stops the test here when the body is absent, since the next line dereferences it.
    ASSERT_TRUE(test.body);
    EXPECT_EQ(*test.body, *parsed.tree.field_child(test.node, "body"));
  }
  EXPECT_EQ(described, names);
}

// A name needs the prefix "test_", which is enough by itself; "test", "testFoo" and "Test_x" fail.
// Methods count when their class name starts with "Test", but not when that class sits inside
// Helper or inside a function. An if block, async and a decorator, even a fixture one, do not hide
// a test, and a syntax error between two tests loses neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindTestFunctionsTest,
    ::testing::Values(
        TestsCase{"def test_(): pass\ndef test(): pass\ndef testFoo(): pass\ndef Test_x(): pass\n",
                  {"test_"}},
        TestsCase{
            "class TestFoo:\n    def test_x(self): pass\nclass Test:\n    def test_y(self): pass\n",
            {"test_x", "test_y"}},
        TestsCase{"class FooTests(unittest.TestCase):\n    def test_x(self): pass\n"
                  "class testFoo:\n    def test_y(self): pass\n",
                  {}},
        TestsCase{"class Helper:\n    class TestOuter:\n        def test_x(self): pass\n", {}},
        TestsCase{"def test_outer():\n    def test_inner(): pass\n    class TestX:\n"
                  "        def test_m(self): pass\n",
                  {"test_outer"}},
        TestsCase{"if sys.version_info >= (3, 8):\n    def test_a(): pass\n"
                  "async def test_b(): pass\n@pytest.fixture\ndef test_c(): pass\n",
                  {"test_a", "test_b", "test_c"}},
        TestsCase{"def test_ok(): pass\nx = = (\ndef test_after(): pass\n",
                  {"test_ok", "test_after"}}));

// The snippet puts one group of nodes inside a nested def and one inside a lambda, with ordinary
// statements after each. This shows that the nested mark is set within those scopes and is gone
// again afterwards.
TEST(CollectBodyNodes, GathersTheSoughtKindsInPreOrderAndMarksNestedOnes) {
  const Parsed parsed(
      "def test_f():\n"
      "    if f(a):\n"
      "        assert g(), 'why'\n"
      "    def helper():\n"
      "        with h():\n"
      "            for x in y: pass\n"
      "    k = lambda: m()\n"
      "    try:\n"
      "        n()\n"
      "    except E:\n"
      "        while p(): pass\n"
      "    match q:\n"
      "        case 1: pass\n");
  // The first function definition in pre-order is test_f itself, not helper, so collection starts
  // from the outer body.
  const Node body = *parsed.tree.field_child(parsed.first("function_definition"), "body");
  std::vector<std::string> seen;
  for (const BodyNode& found : collect_body_nodes(parsed.tree, body)) {
    // Indexed by the numeric value of BodyNode::Kind, so the order here must match the order of
    // the enumerators. A new kind needs an entry, or the lookup reads past the array.
    const char* kinds[] = {"call", "assert", "with", "branch", "string"};
    std::string text = parsed.text(found.node);
    // Keeps the first line of a compound statement. Without a newline find() returns npos and
    // substr() keeps the whole text.
    text = text.substr(0, text.find('\n'));
    seen.push_back(std::string(kinds[static_cast<int>(found.kind)]) +
                   (found.nested ? " nested " : " ") + text);
    // The callee stored during collection must equal what callee_name works out for the same node;
    // other kinds carry none.
    if (found.kind == BodyNode::Kind::Call) {
      EXPECT_EQ(found.callee, callee_name(parsed.tree, found.node)) << text;
    } else {
      EXPECT_FALSE(found.callee) << text;
    }
  }
  // if, for, try, while and match are reported as branches, while except and case clauses get no
  // entry of their own. The while loop under except is not nested, since only the def and the
  // lambda in this snippet open a new scope. The lambda itself is not listed, just the call m()
  // inside it.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "branch if f(a):", "call f(a)", "assert assert g(), 'why'", "call g()",
                      "string 'why'", "with nested with h():", "call nested h()",
                      "branch nested for x in y: pass", "call nested m()", "branch try:",
                      "call n()", "branch while p(): pass", "call p()", "branch match q:"}));
}

// Keeps the two ways of skipping apart: a decorator mark, and a skip call that opens the body. A
// case with both flags false is a near miss that must still count as a running test.
struct SkipCase {
  std::string source;  // the last function definition is the one examined
  bool marked;
  bool runtime_skip;
};

class SkipTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipTest, RecognisesSkips) {
  const Parsed parsed(GetParam().source);
  const std::vector<Node> tests = find_test_functions(parsed.tree);
  // back() on an empty vector is undefined, so a snippet in which no test is found must end the
  // case here.
  ASSERT_FALSE(tests.empty()) << GetParam().source;
  const Node test = tests.back();
  EXPECT_EQ(is_skip_marked(parsed.tree, test), GetParam().marked) << GetParam().source;
  EXPECT_EQ(starts_with_runtime_skip(parsed.tree, test), GetParam().runtime_skip)
      << GetParam().source;
  // Either way of skipping is enough, and the flag stored by describe_tests must agree with the
  // direct query.
  EXPECT_EQ(is_skipped_test(parsed.tree, test), GetParam().marked || GetParam().runtime_skip);
  EXPECT_EQ(describe_tests(parsed.tree).back().skipped,
            GetParam().marked || GetParam().runtime_skip);
}

// Marks count when written out as pytest.mark.skip or pytest.mark.xfail, with or without
// arguments; skipif, a shorter path or a longer one does not. A mark on a class reaches its own
// methods but not those of a class nested in it. A runtime skip must be a plain call statement,
// preceded at most by a docstring and comments, so one that is conditional, assigned, awaited or
// placed after "x = 1" does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkipTest,
    ::testing::Values(
        SkipCase{"@pytest.mark.skip\ndef test_x(): pass\n", true, false},
        SkipCase{"@pytest.mark.skip(reason='x')\ndef test_x(): pass\n", true, false},
        SkipCase{"@pytest.mark.xfail\ndef test_x(): pass\n", true, false},
        SkipCase{"@pytest.mark.xfail(strict=True)\ndef test_x(): pass\n", true, false},
        SkipCase{"@pytest.mark.skipif(True, reason='x')\ndef test_x(): pass\n", false, false},
        SkipCase{"@unittest.skip('x')\ndef test_x(): pass\n", false, false},
        SkipCase{"@mark.skip\ndef test_x(): pass\n", false, false},
        SkipCase{"@pytest.mark.skip.with_args(1)\ndef test_x(): pass\n", false, false},
        SkipCase{"@pytest.mark.xfail\nclass TestA:\n    def test_x(self): pass\n", true, false},
        SkipCase{
            "@pytest.mark.xfail\nclass TestA:\n    class TestB:\n        def test_x(self): pass\n",
            false, false},
        SkipCase{
            "def test_x():\n    \"\"\"Doc.\"\"\"\n    # one\n    # two\n    pytest.skip('later')\n",
            false, true},
        SkipCase{"class TestA:\n    def test_x(self):\n        self.skipTest('x')\n", false, true},
        SkipCase{"class TestA:\n    def test_x(self):\n        self.skip('x')\n", false, true},
        SkipCase{"def test_x():\n    if x:\n        pytest.skip()\n", false, false},
        SkipCase{"def test_x():\n    skip()\n", false, false},
        SkipCase{"def test_x():\n    pytest.skip.Exception()\n", false, false},
        SkipCase{"def test_x(cls):\n    cls.skipTest('x')\n", false, false},
        SkipCase{"def test_x(self):\n    r = self.skipTest('x')\n", false, false},
        SkipCase{"async def test_x():\n    await pytest.skip()\n", false, false},
        SkipCase{"def test_x():\n    x = 1\n    pytest.skip()\n", false, false}));

// Call arguments are dropped from the name. A decorator that is not a plain dotted name, such as a
// subscript or a call on a call's result, gives "" rather than the part that could be read.
TEST(DecoratorSegments, FlattensDottedNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"@pytest.mark.skip\ndef f(): pass\n", "pytest.mark.skip"},
      {"@pytest.mark.skip(reason='slow')\ndef f(): pass\n", "pytest.mark.skip"},
      {"@fixture\ndef f(): pass\n", "fixture"},
      {"@registry['x']\ndef f(): pass\n", ""},
      {"@make()()\ndef f(): pass\n", ""},
  };
  for (const auto& [source, expected] : cases) {
    const Parsed parsed(source);
    EXPECT_EQ(joined(decorator_segments(parsed.tree, parsed.first("decorator"))), expected)
        << source;
  }
}

// When the called expression is itself a call or a subscript there is no name to give. For
// "getattr(t, 's')(1)" the outer call is examined, and the answer is none rather than "getattr"
// from the inner one.
TEST(CalleeName, IsTheFinalIdentifierOfTheFunction) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sleep(1)", "sleep"},     {"time.sleep(1)", "sleep"}, {"a.b.c.sleep(1)", "sleep"},
      {"waits[0](1)", "<none>"}, {"make()(1)", "<none>"},    {"getattr(t, 's')(1)", "<none>"},
  };
  for (const auto& [source, expected] : cases) {
    const Parsed parsed(source + "\n");
    EXPECT_EQ(std::string(callee_name(parsed.tree, parsed.first("call")).value_or("<none>")),
              expected)
        << source;
  }
}

// Names starting with "assert_" or "_assert_" are accepted, down to the bare prefix, while
// "_assert" is refused for lack of the final underscore. Listed names match whole and with case:
// "assertEqual" does not admit "assertEquals", nor "fail" admit "Fail".
TEST(AssertionHelper, MatchesListedNamesAndTheConventions) {
  const Config config = default_config();
  const std::vector<std::pair<std::string, bool>> cases = {
      {"assertEqual", true}, {"fail", true},          {"assert_called_once", true},
      {"assert_", true},     {"_assert_valid", true}, {"_assert_", true},
      {"assertion", false},  {"assertEquals", false}, {"assertThat", false},
      {"assertLogs", false}, {"_assert", false},      {"Fail", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(is_assertion_helper(name, config.settings.of<Qv003Settings>().assert_helpers),
              expected)
        << name;
  }
}

// What the rules make of a body node: "plain" or "message" (assert statements), "helper" (an
// assertion helper call), "raises" (a with statement opening pytest.raises and its kin), "none".
std::string assertion_shown(const Parsed& parsed, Node node, const NameSet& assert_helpers) {
  // Collects from the module root because the snippets have no enclosing function.
  const std::vector<BodyNode> body_nodes = collect_body_nodes(parsed.tree, parsed.root());
  // Looks the node up by identity among the collected ones, since the predicate below needs the
  // BodyNode with its kind and callee, not the bare Node.
  const auto found = std::ranges::find(body_nodes, node, &BodyNode::node);
  if (found == body_nodes.end()) return "not a body node";
  // The question whether a with statement expects an exception is passed in as a callback, which
  // brings the tree along for it.
  const bool asserts = is_asserting_body_node(
      *found, assert_helpers, [&](Node with) { return is_raises_block(parsed.tree, with); });
  if (!asserts) return "none";
  switch (found->kind) {
    case BodyNode::Kind::Assert:
      return is_bare_assert(parsed.tree, node) ? "plain" : "message";
    case BodyNode::Kind::Call:
      return "helper";
    case BodyNode::Kind::With:
      return "raises";
    // These kinds are not expected to assert. If one did, the text after the switch would match no
    // expected value and the case would fail.
    case BodyNode::Kind::Branch:
    case BodyNode::Kind::String:
      break;
  }
  return "unexpected";
}

TEST(Assertions, ByNodeKind) {
  const Config config = default_config();
  struct Case {
    std::string source;
    std::string kind;  // the kind of the node examined
    std::string expected;
  };
  // One matching item is enough in a with statement that opens several, as with open(p) beside
  // pytest.raises(E). Neither nullcontext() nor self.assertRaises(E) qualifies.
  const std::vector<Case> cases = {
      {"assert x\n", "assert_statement", "plain"},
      {"assert x, 'why'\n", "assert_statement", "message"},
      {"self.assertEqual(a, b)\n", "call", "helper"},
      {"self.fail('x')\n", "call", "helper"},
      {"mock.assert_called_once()\n", "call", "helper"},
      {"assert_that(x)\n", "call", "helper"},
      {"self._assert_valid(x)\n", "call", "helper"},
      {"self.assert_(x)\n", "call", "helper"},
      {"self.assertion(x)\n", "call", "none"},
      {"self.assertEquals(a, b)\n", "call", "none"},
      {"with pytest.raises(ValueError):\n    f()\n", "with_statement", "raises"},
      {"with raises(ValueError) as info:\n    f()\n", "with_statement", "raises"},
      {"with pytest.warns(UserWarning):\n    f()\n", "with_statement", "raises"},
      {"with does_not_raise():\n    f()\n", "with_statement", "raises"},
      {"with open(p) as f, pytest.raises(E):\n    f()\n", "with_statement", "raises"},
      {"with nullcontext():\n    f()\n", "with_statement", "none"},
      {"with self.assertRaises(E):\n    f()\n", "with_statement", "none"},
  };
  for (const Case& c : cases) {
    const Parsed parsed(c.source);
    EXPECT_EQ(assertion_shown(parsed, parsed.first(c.kind),
                              config.settings.of<Qv003Settings>().assert_helpers),
              c.expected)
        << c.source;
  }
  // With an empty helper set assertEqual stops counting, which shows that it is recognised through
  // the configured list and not by its spelling.
  const Parsed call("self.assertEqual(a, b)\n");
  EXPECT_EQ(assertion_shown(call, call.first("call"), NameSet{}), "none") << "no helper set";
}

// The callback sees the node it stops on, so "a" is the last entry, and the comma, "b" and the
// closing parenthesis are never reached. Anonymous tokens such as "(" are visited too. The
// identifier "f" does not stop the walk because its text differs.
TEST(Walk, VisitsInPreOrderAndStops) {
  const Parsed parsed("f(a, b)\n");
  std::vector<std::string> seen;
  const bool stopped = parsed.tree.walk(parsed.first("call"), [&](Node node) {
    seen.push_back(std::string(parsed.tree.kind(node)));
    return parsed.tree.is_kind(node, "identifier") && parsed.text(node) == "a";
  });
  EXPECT_TRUE(stopped);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"call", "identifier", "argument_list", "(", "identifier"}));
}

TEST(WalkPruned, NeitherVisitsNorEntersPrunedNodes) {
  const Parsed parsed("def f():\n    g(lambda: h(x))\n    k()\n");
  std::vector<std::string> calls;
  // The first callback decides whether a node is visited and entered; the second sees what
  // remains. Refusing the lambda hides h(x), yet the walk goes on to k(), and as the visitor never
  // returns true the result is false.
  const bool stopped = parsed.tree.walk_pruned(
      parsed.root(), [&](Node node) { return !parsed.tree.is_kind(node, "lambda"); },
      [&](Node node) {
        if (parsed.tree.is_kind(node, "call")) calls.push_back(parsed.text(node));
        return false;
      });
  EXPECT_FALSE(stopped);
  EXPECT_EQ(calls, (std::vector<std::string>{"g(lambda: h(x))", "k()"}));
}

// A node's identity, position and kind, as the runtime reports them.
using NodeKey = std::tuple<const void*, std::uint32_t, std::uint32_t, std::uint32_t, std::string,
                           std::uint16_t, bool>;

// Both overloads must fill the tuple in the same order, as the neighbouring integers could be
// swapped without a compile error. The type name is stored as a string so that comparison looks at
// characters and not at pointers.
NodeKey key_of(TSNode node) {
  const TSPoint start = ts_node_start_point(node);
  return {node.id,
          ts_node_start_byte(node),
          start.row,
          start.column,
          ts_node_type(node),
          ts_node_symbol(node),
          ts_node_is_named(node)};
}

// Position, kind, symbol and the named flag come through the tree's own accessors, so comparing
// this key with the runtime's tests them. The id and start byte are read from the stored node.
NodeKey key_of(const SyntaxTree& tree, Node node) {
  const NodeEntry& entry = tree.entries()[node.position];
  const TSPoint start = tree.start_point(node);
  return {entry.node.id,      ts_node_start_byte(entry.node), start.row,
          start.column,       std::string(tree.kind(node)),   tree.symbol(node),
          tree.is_named(node)};
}

// The nodes below `root` in the order a tree cursor reaches them, `root` first.
std::vector<TSNode> runtime_walk(TSNode root) {
  std::vector<TSNode> nodes{root};
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  // Counts levels below the start node, which is how the loop knows that a climb has come back to
  // it.
  std::size_t depth = 0;
  for (;;) {
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
    } else {
      // Climbs until some ancestor has a next sibling. For a root with children A and B, where A
      // holds A1, depth is 2 at A1; the climb to A makes it 1, and B is then found. From B it
      // climbs to 0, which ends the walk. A start node without children ends at once.
      while (depth > 0 && !ts_tree_cursor_goto_next_sibling(&cursor)) {
        ts_tree_cursor_goto_parent(&cursor);
        --depth;
      }
      if (depth == 0) break;
    }
    nodes.push_back(ts_tree_cursor_current_node(&cursor));
  }
  // The cursor owns memory that the C API does not free by itself.
  ts_tree_cursor_delete(&cursor);
  return nodes;
}

// Walks, child lists and parents read from the node table must give exactly the nodes, in
// exactly the order, that a tree cursor and the runtime give, from any start node.
class SyntaxTreeTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SyntaxTreeTest, MatchesTheRuntime) {
  const Parsed parsed(GetParam());
  const SyntaxTree& tree = parsed.tree;
  const std::vector<TSNode> runtime = runtime_walk(tree.entries()[0].node);
  // Must hold before the loop, which uses one index for both the table and the runtime list.
  ASSERT_EQ(tree.entries().size(), runtime.size());
  for (std::uint32_t i = 0; i < runtime.size(); ++i) {
    const Node node{i};
    // Pins the table layout: entry i is the i-th node in pre-order, with the root at 0.
    ASSERT_EQ(key_of(tree, node), key_of(runtime[i])) << "node " << i << ": " << GetParam();

    std::vector<NodeKey> below;
    // Starts a full walk from each node in turn, to show that a walk ends at the edge of its own
    // subtree.
    tree.walk(node, [&](Node n) {
      below.push_back(key_of(tree, n));
      return false;
    });
    std::vector<NodeKey> expected_below;
    for (const TSNode n : runtime_walk(runtime[i])) expected_below.push_back(key_of(n));
    EXPECT_EQ(below, expected_below) << "node " << i << ": " << GetParam();

    std::vector<NodeKey> named;
    for (const Node child : tree.named_children(node)) named.push_back(key_of(tree, child));
    std::vector<NodeKey> expected_named;
    for (std::uint32_t c = 0; c < ts_node_named_child_count(runtime[i]); ++c) {
      const TSNode child = ts_node_named_child(runtime[i], c);
      // named_children leaves out line continuations, which the runtime lists as named nodes, so
      // the expectation drops them as well. Comments stay in.
      if (std::string_view(ts_node_type(child)) != "line_continuation") {
        expected_named.push_back(key_of(child));
      }
    }
    EXPECT_EQ(named, expected_named) << "node " << i << ": " << GetParam();
    // The count follows the filtered list, not the runtime's own count.
    EXPECT_EQ(tree.named_child_count(node), expected_named.size());

    const std::optional<Node> parent = tree.parent(node);
    const TSNode runtime_parent = ts_node_parent(runtime[i]);
    // The root has no parent on either side. Agreement is asserted first, so that the comparison
    // below has two real nodes.
    ASSERT_EQ(parent.has_value(), !ts_node_is_null(runtime_parent)) << "node " << i;
    if (parent) {
      EXPECT_EQ(key_of(tree, *parent), key_of(runtime_parent))
          << "node " << i << ": " << GetParam();
    }
    EXPECT_EQ(tree.is_leaf(node), ts_node_child_count(runtime[i]) == 0) << "node " << i;
  }
}

// The sources cover an empty file, broken code, old print and exec statements, match and type used
// as names and as keywords, comments between arguments, a backslash continuation and 300 nested
// parentheses for depth. The fixtures add longer files.
INSTANTIATE_TEST_SUITE_P(
    Sources, SyntaxTreeTest,
    ::testing::Values(
        "", "x = 1\n", "# only a comment\n",
        "@pytest.mark.skip\nclass TestA:\n    def test_x(self):  # why\n        assert f(a, # c\n "
        "b)\n",
        "def test_f(:\n    x = [1,\n", "print 'old'\nexec 'code'\n", "match = 1\ntype X = int\n",
        "match x:\n    case [1, *rest] if rest:\n        pass\n    case {'k': v}:\n        pass\n",
        "s = f'{a!r:>{width}}' rb'x' '''t'''\n", "x = 1 + \\\n    2\n",
        "async def test_a():\n    async with a as (b, c):\n        await d\n",
        "try:\n    pass\nexcept* E as e:\n    raise\nfinally:\n    ...\n",
        "x = " + std::string(300, '(') + "1" + std::string(300, ')') + "\n",
        testing::read_fixture("qv004_assertion_roulette.py"),
        testing::read_fixture("qv008_context_patch_stack.py")));

// The child that satisfies the predicate is the last one seen, so "c" is not reached; commas and
// parentheses are not named and do not show up.
TEST(AnyNamedChild, StopsAtTheFirstChildThatSatisfies) {
  const Parsed parsed("f(a, b, c)\n");
  std::vector<std::string> seen;
  EXPECT_TRUE(parsed.tree.any_named_child(parsed.first("argument_list"), [&](Node child) {
    seen.push_back(parsed.text(child));
    return parsed.text(child) == "b";
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(FieldChild, MatchesTheRuntimeLookup) {
  const Parsed parsed("@d\ndef test_f(a: int = 1) -> None:\n    return obj.attr[0]\n");
  const SyntaxTree& tree = parsed.tree;
  // Asks each node for each field, so absent fields are compared as thoroughly as present ones.
  tree.walk(parsed.root(), [&](Node node) {
    for (const char* name :
         {"name", "body", "parameters", "return_type", "object", "attribute", "value"}) {
      const TSNode runtime = ts_node_child_by_field_name(
          tree.entries()[node.position].node, name, static_cast<std::uint32_t>(std::strlen(name)));
      const std::optional<Node> ours = tree.field_child(node, name);
      EXPECT_EQ(ours.has_value(), !ts_node_is_null(runtime)) << name;
      if (ours) {
        // Compares node identity, which is stricter than equal text.
        EXPECT_TRUE(ts_node_eq(tree.entries()[ours->position].node, runtime)) << name;
      }
    }
    return false;
  });
  EXPECT_FALSE(tree.field_child(parsed.first("function_definition"), "no_such_field"));
}

// The bad byte does not prevent parsing; it shows when the text of a node covering it is
// requested.
TEST(NodeText, IsAbsentForInvalidUtf8) {
  const Parsed broken("\xFF = 1\n");
  EXPECT_FALSE(broken.tree.text(broken.root()));
  const Parsed parsed("x = 1\n");
  EXPECT_EQ(parsed.text(parsed.first("identifier")), "x");
}

TEST(FindingAt, CountsColumnsInBytes) {
  const Parsed parsed("\xC3\xA9 = f(1)\n");
  const std::filesystem::path path = "t.py";
  const Config config = default_config();
  const RuleContext context{path, parsed.tree, config.settings, {}};
  const Finding at_start = finding_at(parsed.root(), context, "QV007", "m");
  EXPECT_EQ(at_start.line, 1u);
  EXPECT_EQ(at_start.column, 1u);
  // The call starts at byte offset 5, two bytes for the first character and three for " = ", which
  // is column 6 counted from one. Counting characters would give 5.
  const Finding at_call = finding_at(parsed.first("call"), context, "QV007", "m");
  EXPECT_EQ(at_call.column, 6u);  // the two-byte character counts twice
  EXPECT_EQ(at_call.path, path);
  EXPECT_EQ(at_call.code, "QV007");
  // The severity is not an argument of finding_at; under the default settings this code comes out
  // as a warning.
  EXPECT_EQ(at_call.severity, Severity::Warning);
}

TEST(RuleByCode, MatchesExactly) {
  // Asserted because the next line dereferences the pointer. The other lookups return null:
  // neither case nor a trailing space is forgiven.
  ASSERT_NE(rule_by_code("QV007"), nullptr);
  EXPECT_EQ(rule_by_code("QV007")->name(), "empty-test");
  EXPECT_EQ(rule_by_code("qv007"), nullptr);
  EXPECT_EQ(rule_by_code("QV009"), nullptr);
  EXPECT_EQ(rule_by_code("QV007 "), nullptr);
}

// The strict comparison also rules out two rules sharing a code.
TEST(RuleRegistry, IsInCodeOrder) {
  const RuleRegistry registry = rule_registry();
  for (std::size_t i = 1; i < registry.size(); ++i) {
    EXPECT_LT(registry[i - 1]->code(), registry[i]->code());
  }
}

}  // namespace
}  // namespace quorvel

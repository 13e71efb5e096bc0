#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "rules/registry.h"
#include "support/rule_harness.h"
#include "syntax/parse.h"
#include "tests_in_file.h"

namespace quorvel {
namespace {

// A parsed snippet and the first node of a kind in it.
struct Parsed {
  std::string source;
  Tree tree;

  explicit Parsed(std::string text) : source(std::move(text)), tree(parse_python(source)) {}

  TSNode root() const { return ts_tree_root_node(tree.get()); }

  TSNode first(std::string_view wanted) const {
    TSNode found{};
    walk(root(), [&](TSNode node) {
      if (!is_kind(node, wanted)) return false;
      found = node;
      return true;
    });
    EXPECT_FALSE(ts_node_is_null(found)) << "no " << wanted << " in: " << source;
    return found;
  }

  std::string text(TSNode node) const {
    return std::string(node_text(node, source).value_or("<absent>"));
  }
};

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

TEST_P(FindTestFunctionsTest, FindsExactlyTheTests) {
  const Parsed parsed(GetParam().source);
  std::vector<std::string> names;
  for (const TSNode test : find_test_functions(parsed.tree.get(), parsed.source)) {
    EXPECT_TRUE(is_test_function(test, parsed.source));
    names.push_back(parsed.text(*field_child(test, "name")));
  }
  EXPECT_EQ(names, GetParam().tests) << GetParam().source;

  std::vector<std::string> described;
  for (const TestFunction& test : describe_tests(parsed.tree.get(), parsed.source)) {
    described.push_back(parsed.text(*field_child(test.node, "name")));
    ASSERT_TRUE(test.body);
    EXPECT_TRUE(ts_node_eq(*test.body, *field_child(test.node, "body")));
  }
  EXPECT_EQ(described, names);

  // Every other function definition is rejected by the ancestor walk too.
  std::size_t accepted = 0;
  walk(parsed.root(), [&](TSNode node) {
    if (is_test_function(node, parsed.source)) ++accepted;
    return false;
  });
  EXPECT_EQ(accepted, names.size());
}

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
  const TSNode body = *field_child(parsed.first("function_definition"), "body");
  std::vector<std::string> seen;
  for (const BodyNode& found : collect_body_nodes(body, parsed.source)) {
    const char* kinds[] = {"call", "assert", "with", "branch", "string"};
    std::string text = parsed.text(found.node);
    text = text.substr(0, text.find('\n'));
    seen.push_back(std::string(kinds[static_cast<int>(found.kind)]) +
                   (found.nested ? " nested " : " ") + text);
    if (found.kind == BodyNode::Kind::Call) {
      EXPECT_EQ(found.callee, callee_name(found.node, parsed.source)) << text;
    } else {
      EXPECT_FALSE(found.callee) << text;
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "branch if f(a):", "call f(a)", "assert assert g(), 'why'", "call g()",
                      "string 'why'", "with nested with h():", "call nested h()",
                      "branch nested for x in y: pass", "call nested m()", "branch try:",
                      "call n()", "branch while p(): pass", "call p()", "branch match q:"}));
}

struct SkipCase {
  std::string source;  // the last function definition is the one examined
  bool marked;
  bool runtime_skip;
};

class SkipTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipTest, RecognisesSkips) {
  const Parsed parsed(GetParam().source);
  const std::vector<TSNode> tests = find_test_functions(parsed.tree.get(), parsed.source);
  ASSERT_FALSE(tests.empty()) << GetParam().source;
  const TSNode test = tests.back();
  EXPECT_EQ(is_skip_marked(test, parsed.source), GetParam().marked) << GetParam().source;
  EXPECT_EQ(starts_with_runtime_skip(test, parsed.source), GetParam().runtime_skip)
      << GetParam().source;
  EXPECT_EQ(is_skipped_test(test, parsed.source), GetParam().marked || GetParam().runtime_skip);
  EXPECT_EQ(describe_tests(parsed.tree.get(), parsed.source).back().skipped,
            GetParam().marked || GetParam().runtime_skip);
}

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
    EXPECT_EQ(joined(decorator_segments(parsed.first("decorator"), parsed.source)), expected)
        << source;
  }
}

TEST(CalleeName, IsTheFinalIdentifierOfTheFunction) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sleep(1)", "sleep"},     {"time.sleep(1)", "sleep"}, {"a.b.c.sleep(1)", "sleep"},
      {"waits[0](1)", "<none>"}, {"make()(1)", "<none>"},    {"getattr(t, 's')(1)", "<none>"},
  };
  for (const auto& [source, expected] : cases) {
    const Parsed parsed(source + "\n");
    EXPECT_EQ(std::string(callee_name(parsed.first("call"), parsed.source).value_or("<none>")),
              expected)
        << source;
  }
}

TEST(AssertionHelper, MatchesListedNamesAndTheConventions) {
  const Config config = default_config();
  const std::vector<std::pair<std::string, bool>> cases = {
      {"assertEqual", true}, {"fail", true},          {"assert_called_once", true},
      {"assert_", true},     {"_assert_valid", true}, {"_assert_", true},
      {"assertion", false},  {"assertEquals", false}, {"assertThat", false},
      {"assertLogs", false}, {"_assert", false},      {"Fail", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(is_assertion_helper(name, config.assert_helpers), expected) << name;
  }
}

TEST(ClassifyAssertion, ByNodeKind) {
  const Config config = default_config();
  struct Case {
    std::string source;
    std::string kind;  // the kind of the node examined
    std::string expected;
  };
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
    const std::optional<AssertionKind> kind =
        classify_assertion(parsed.first(c.kind), parsed.source, &config.assert_helpers);
    const std::string shown = !kind                                   ? "none"
                              : *kind == AssertionKind::PlainAssert   ? "plain"
                              : *kind == AssertionKind::MessageAssert ? "message"
                              : *kind == AssertionKind::HelperCall    ? "helper"
                                                                      : "raises";
    EXPECT_EQ(shown, c.expected) << c.source;
  }
  const Parsed call("self.assertEqual(a, b)\n");
  EXPECT_FALSE(classify_assertion(call.first("call"), call.source, nullptr)) << "no helper set";
}

TEST(Walk, VisitsInPreOrderAndStops) {
  const Parsed parsed("f(a, b)\n");
  std::vector<std::string> seen;
  const bool stopped = walk(parsed.first("call"), [&](TSNode node) {
    seen.push_back(std::string(kind(node)));
    return is_kind(node, "identifier") && parsed.text(node) == "a";
  });
  EXPECT_TRUE(stopped);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"call", "identifier", "argument_list", "(", "identifier"}));
}

TEST(WalkPruned, NeitherVisitsNorEntersPrunedNodes) {
  const Parsed parsed("def f():\n    g(lambda: h(x))\n    k()\n");
  std::vector<std::string> calls;
  const bool stopped = walk_pruned(
      parsed.root(), [](TSNode node) { return !is_kind(node, "lambda"); },
      [&](TSNode node) {
        if (is_kind(node, "call")) calls.push_back(parsed.text(node));
        return false;
      });
  EXPECT_FALSE(stopped);
  EXPECT_EQ(calls, (std::vector<std::string>{"g(lambda: h(x))", "k()"}));
}

// A node's identity, position and kind, as the runtime reports them.
using NodeKey = std::tuple<const void*, std::uint32_t, std::uint32_t, std::uint32_t, std::string,
                           std::uint16_t, bool, std::uint32_t, std::uint32_t>;

NodeKey key_of(TSNode node) {
  const TSPoint start = ts_node_start_point(node);
  return {node.id,
          ts_node_start_byte(node),
          start.row,
          start.column,
          ts_node_type(node),
          ts_node_symbol(node),
          ts_node_is_named(node),
          ts_node_child_count(node),
          ts_node_named_child_count(node)};
}

std::vector<NodeKey> keys_below(TSNode root, bool skip_calls) {
  std::vector<NodeKey> keys;
  walk_steps(root, [&](TSNode node) {
    keys.push_back(key_of(node));
    EXPECT_EQ(kind(node), std::string_view(ts_node_type(node)));
    return skip_calls && is_kind(node, "call") ? WalkStep::SkipChildren : WalkStep::Continue;
  });
  return keys;
}

std::vector<NodeKey> keys_of(const std::vector<TSNode>& nodes) {
  std::vector<NodeKey> keys;
  for (const TSNode node : nodes) keys.push_back(key_of(node));
  return keys;
}

std::vector<NodeKey> keys_of_named_children(TSNode node) {
  std::vector<NodeKey> keys;
  EXPECT_FALSE(any_named_child(node, [&](TSNode child) {
    keys.push_back(key_of(child));
    return false;
  }));
  return keys;
}

// Walks, child lists and parents read from an indexed tree must give exactly the nodes, in
// exactly the order, that a tree cursor and the runtime give, from any start node; kinds
// must be the runtime's.
class IndexedTreeTest : public ::testing::TestWithParam<std::string> {};

TEST_P(IndexedTreeTest, MatchesTheCursor) {
  const Parsed parsed(GetParam());
  std::vector<TSNode> nodes;
  walk(parsed.root(), [&](TSNode node) {
    nodes.push_back(node);
    return false;
  });
  ASSERT_FALSE(nodes.empty());

  struct Expected {
    std::vector<NodeKey> below;
    std::vector<NodeKey> pruned;
    std::vector<NodeKey> named;
  };
  std::vector<Expected> expected;
  for (const TSNode node : nodes) {
    expected.push_back(
        {keys_below(node, false), keys_below(node, true), keys_of(named_children(node))});
    EXPECT_EQ(kind(node), std::string_view(ts_node_type(node)));
  }

  const IndexedTree indexed(parsed.tree.get());
  ASSERT_NE(active_node_index(), nullptr);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ASSERT_TRUE(active_node_index()->position(nodes[i])) << i;
    EXPECT_EQ(keys_below(nodes[i], false), expected[i].below) << "node " << i << ": " << GetParam();
    EXPECT_EQ(keys_below(nodes[i], true), expected[i].pruned) << "node " << i << ": " << GetParam();
    EXPECT_EQ(keys_of(named_children(nodes[i])), expected[i].named)
        << "node " << i << ": " << GetParam();
    EXPECT_EQ(keys_of_named_children(nodes[i]), expected[i].named)
        << "node " << i << ": " << GetParam();
    const std::optional<TSNode> parent = parent_of(nodes[i]);
    const TSNode runtime_parent = ts_node_parent(nodes[i]);
    EXPECT_EQ(parent.has_value(), !ts_node_is_null(runtime_parent))
        << "node " << i << ": " << GetParam();
    if (parent) {
      EXPECT_EQ(key_of(*parent), key_of(runtime_parent)) << "node " << i << ": " << GetParam();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, IndexedTreeTest,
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

TEST(IndexedTree, RulesFindTheSameWithoutIt) {
  const std::string mixed =
      "import time\nfrom unittest.mock import patch\n\n"
      "@patch('a.b')\n@patch('a.c')\n@patch('a.d')\n@patch('a.e')\n"
      "def test_everything(m1, m2, m3, m4):\n"
      "    data = open('/etc/app/config.json')\n"
      "    url = f'https://api.github.com/{m1}'\n"
      "    if data:\n        time.sleep(0.1)\n"
      "    with patch('x.y'), patch('x.z'), patch('x.w'), patch('x.v'):\n"
      "        assert data.a == 1\n"
      "    assert data.b == 2\n    assert url.c == 3\n    assert m1.d == 4\n\n"
      "def test_nothing():\n    pass\n\n"
      "class TestGroup:\n    def test_method(self):\n        setup()\n";
  const Config config = default_config();
  std::set<std::string_view> codes;
  for (const std::string& source :
       {mixed, testing::read_fixture("qv002_sleep_in_test.py"),
        testing::read_fixture("qv003_no_assertion.py"),
        testing::read_fixture("qv004_assertion_roulette.py"),
        testing::read_fixture("qv006_patch_stack.py"), testing::read_fixture("qv007_empty_test.py"),
        testing::read_fixture("qv008_context_patch_stack.py")}) {
    const Parsed parsed(source);
    const std::filesystem::path path = "tests/test_a.py";
    const std::vector<TestFunction> tests = describe_tests(parsed.tree.get(), parsed.source);
    const RuleContext context{path, parsed.source, parsed.tree.get(), config, tests};
    for (const Rule* rule : rule_registry()) {
      std::vector<Finding> by_cursor;
      rule->check(context, by_cursor);
      std::vector<Finding> by_index;
      {
        const IndexedTree indexed(parsed.tree.get());
        rule->check(context, by_index);
      }
      EXPECT_EQ(by_index, by_cursor) << rule->code() << " on:\n" << source;
      for (const Finding& finding : by_index) codes.insert(finding.code);
    }
  }
  EXPECT_EQ(codes.size(), rule_registry().size()) << "every rule must find something here";
}

TEST(AnyNamedChild, StopsAtTheFirstChildThatSatisfies) {
  const Parsed parsed("f(a, b, c)\n");
  for (const bool indexed : {false, true}) {
    std::optional<IndexedTree> index;
    if (indexed) index.emplace(parsed.tree.get());
    std::vector<std::string> seen;
    EXPECT_TRUE(any_named_child(parsed.first("argument_list"), [&](TSNode child) {
      seen.push_back(parsed.text(child));
      return parsed.text(child) == "b";
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"})) << indexed;
  }
}

TEST(IndexedTree, LeavesOtherTreesToCursors) {
  const Parsed indexed_source("f(a)\n");
  const Parsed other("g(b, c)\n");
  const std::vector<NodeKey> expected = keys_below(other.root(), false);
  const IndexedTree indexed(indexed_source.tree.get());
  EXPECT_FALSE(active_node_index()->position(other.root()));
  EXPECT_EQ(keys_below(other.root(), false), expected);
}

TEST(IndexedTree, EndsWithItsScope) {
  const Parsed parsed("f(a)\n");
  {
    const IndexedTree indexed(parsed.tree.get());
    EXPECT_NE(active_node_index(), nullptr);
  }
  EXPECT_EQ(active_node_index(), nullptr);
}

TEST(FieldChild, MatchesTheRuntimeLookup) {
  const Parsed parsed("@d\ndef test_f(a: int = 1) -> None:\n    return obj.attr[0]\n");
  walk(parsed.root(), [&](TSNode node) {
    for (const char* name :
         {"name", "body", "parameters", "return_type", "object", "attribute", "value"}) {
      const TSNode runtime =
          ts_node_child_by_field_name(node, name, static_cast<std::uint32_t>(std::strlen(name)));
      const std::optional<TSNode> ours = field_child(node, name);
      EXPECT_EQ(ours.has_value(), !ts_node_is_null(runtime)) << name;
      if (ours) {
        EXPECT_TRUE(ts_node_eq(*ours, runtime)) << name;
      }
    }
    return false;
  });
  EXPECT_FALSE(field_child(parsed.first("function_definition"), "no_such_field").has_value());
}

TEST(NodeText, IsAbsentForInvalidUtf8) {
  const Parsed parsed("x = 1\n");
  const std::string broken = "\xFF = 1\n";
  EXPECT_FALSE(node_text(parsed.first("identifier"), broken));
  EXPECT_EQ(parsed.text(parsed.first("identifier")), "x");
}

TEST(FindingAt, CountsColumnsInBytes) {
  const Parsed parsed("\xC3\xA9 = f(1)\n");
  const std::filesystem::path path = "t.py";
  const Config config = default_config();
  const RuleContext context{path, parsed.source, parsed.tree.get(), config, {}};
  const Finding at_start = finding_at(parsed.root(), context, "QV007", "m");
  EXPECT_EQ(at_start.line, 1u);
  EXPECT_EQ(at_start.column, 1u);
  const Finding at_call = finding_at(parsed.first("call"), context, "QV007", "m");
  EXPECT_EQ(at_call.column, 6u);  // the two-byte character counts twice
  EXPECT_EQ(at_call.path, path);
  EXPECT_EQ(at_call.code, "QV007");
  EXPECT_EQ(at_call.severity, Severity::Warning);
}

TEST(RuleByCode, MatchesExactly) {
  ASSERT_NE(rule_by_code("QV007"), nullptr);
  EXPECT_EQ(rule_by_code("QV007")->name(), "empty-test");
  EXPECT_EQ(rule_by_code("qv007"), nullptr);
  EXPECT_EQ(rule_by_code("QV009"), nullptr);
  EXPECT_EQ(rule_by_code("QV007 "), nullptr);
}

TEST(RuleRegistry, IsInCodeOrder) {
  const RuleRegistry registry = rule_registry();
  for (std::size_t i = 1; i < registry.size(); ++i) {
    EXPECT_LT(registry[i - 1]->code(), registry[i]->code());
  }
}

}  // namespace
}  // namespace quorvel

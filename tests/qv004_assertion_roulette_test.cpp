/*
 * Checks the rule that reports a test with too many bare assertions about more than one subject.
 * The first test covers how a subject is read from a single condition, by parsing it and calling
 * assert_subject directly. The later ones lint whole functions, where the count, the configured
 * limit and the subjects together decide the outcome. Deep nesting and the documentation examples
 * come last.
 */
#include "rules/qv004_assertion_roulette.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "support/rule_harness.h"
#include "syntax/syntax_tree.h"

namespace quorvel {
namespace {

using testing::findings_of;
using testing::messages_of;

const QV004AssertionRoulette kRule;

// The subject of `assert <condition>`, or "<none>".
std::string subject_of(const std::string& condition) {
  // The condition is wrapped in a statement so that assert_subject gets a real assert node, as it
  // takes a statement and not an expression.
  const SyntaxTree tree = *SyntaxTree::parse("assert " + condition + "\n");
  std::optional<Node> statement;
  tree.walk(tree.root(), [&](Node node) {
    if (tree.is_kind(node, "assert_statement")) statement = node;
    return statement.has_value();
  });
  if (!statement) return "<no assert>";
  const std::optional<std::string_view> subject = assert_subject(tree, *statement);
  // Copied into an owned string, because the tree is local and the view must not be relied on
  // after it is gone.
  return subject ? std::string(*subject) : "<none>";
}

// A method call leads to its receiver, a plain call to its argument: f(g(h(row))) unwraps to row.
// Comparisons, and and or use the left side, so "1 < x" gives none, but a string tested with in or
// not in yields the right side. After self or cls one attribute is kept, so self.result.x gives
// self.result, while bare self gives none. The subject is source text as written, which is why the
// space in "self .result" survives.
TEST(QV004AssertionRoulette, Subject) {
  const std::pair<std::string, std::string> cases[] = {
      {"x", "x"},
      {"x is not None", "x"},
      {"a.b.c == d", "a"},
      {"record.tags[0].lower()", "record"},
      {"x.y() is None", "x"},
      {"len(row) == 3", "row"},
      {"float(row[2])", "row"},
      {"isinstance(row, tuple)", "row"},
      {"f(g(h(row)))", "row"},
      {"\"x\" in report", "report"},
      {"\"x\" not in report", "report"},
      {"\"x\" not  in report", "report"},
      {"1 < x", "<none>"},
      {"not row.empty", "row"},
      {"-row.delta < 0", "row"},
      {"(row)", "row"},
      {"await fetch(client)", "client"},
      {"not (await s.ready())", "s"},
      {"a and b", "a"},
      {"a or b", "a"},
      {"self.result.x", "self.result"},
      {"self.x[0]", "self.x"},
      {"cls.registry['a']", "cls.registry"},
      {"self.a", "self.a"},
      {"self .result", "self .result"},
      {"self.check(a)", "self.check"},
      {"self", "<none>"},
      {"cls", "<none>"},
      {"not self", "<none>"},
      {"classify(1) == \"one\"", "<none>"},
      {"any(x for x in rows)", "<none>"},
      {"f(key=1)", "<none>"},
      {"f(*args)", "<none>"},
      {"f()", "<none>"},
      {"make()()", "<none>"},
      {"get_user().name", "<none>"},
      {"[a, b] == c", "<none>"},
      {"a if b else c", "<none>"},
      {"lambda: x", "<none>"},
      {"f(\n    # why\n    row)", "row"},
      {"(  # why\n    row)", "row"},
      {"(\n    \"x\"  # why\n    in report\n)", "report"},
      {"(\n    row  # why\n    == 1\n)", "row"},
  };
  for (const auto& [condition, subject] : cases) {
    EXPECT_EQ(subject_of(condition), subject) << condition;
  }
}

TEST(QV004AssertionRoulette, MessageCarriesCountAndLimit) {
  const std::string source =
      "def test_x():\n"
      "    assert a\n"
      "    assert b\n"
      "    assert c\n"
      "    assert d\n"
      "    assert e\n"
      "    assert f\n";
  // Six assertions on six names exceed the default limit of 4, and the finding sits on the first
  // assert, not on the def.
  EXPECT_EQ(messages_of(kRule, source),
            std::vector<std::string>{"2:5 QV004 test has too many bare assertions about more than "
                                     "one subject (6 > 4)"});
}

TEST(QV004AssertionRoulette, MaxAssertsFromConfig) {
  struct Case {
    std::size_t max_asserts;
    std::string body;
    std::vector<std::string> messages;
  };
  const std::string prefix =
      "1:15 QV004 test has too many bare assertions about more than one subject ";
  // Both conditions must hold. With limit 0, "assert row.x" is over the limit but has one subject
  // and passes, while "assert 1" has no subject to share and is reported. An assert with a message
  // is not bare, so it leaves the count at 0. The limit itself is allowed: three asserts pass at
  // 3, but a, a, b fail at 2.
  const Case cases[] = {
      {0, "assert row.x", {}},
      {0, "assert 1", {prefix + "(1 > 0)"}},
      {0, "assert a, 'why'", {}},
      {2, "assert a; assert a; assert a", {}},
      {2, "assert a; assert a; assert b", {prefix + "(3 > 2)"}},
      {3, "assert a; assert b; assert c", {}},
      {6, "assert a; assert b; assert c; assert d; assert e; assert f", {}},
  };
  for (const Case& c : cases) {
    // Built afresh for each row, so one row's limit cannot carry over to the next.
    Config config = default_config();
    config.settings.edit<Qv004Settings>().max_asserts = c.max_asserts;
    EXPECT_EQ(messages_of(kRule, "def test_x(): " + c.body + "\n", config), c.messages)
        << c.max_asserts << ": " << c.body;
  }
}

TEST(QV004AssertionRoulette, DeeplyNestedConditionDoesNotExhaustTheStack) {
  std::string condition;
  for (int i = 0; i < 20000; ++i) condition += "not ";
  condition += "row.x";
  EXPECT_EQ(subject_of(condition), "row");

  std::string source = "def test_deep():\n    assert " + condition + "\n";
  // With the deep one this makes five assertions, over the limit of 4, yet they share the subject
  // row and nothing is reported.
  for (int i = 0; i < 4; ++i) source += "    assert row.y\n";
  EXPECT_EQ(findings_of(kRule, source), std::vector<std::string>{});
  // A second subject is what tips it, and the finding goes to the first assert at 2:5.
  source += "    assert other\n";
  EXPECT_EQ(findings_of(kRule, source), std::vector<std::string>{"2:5 QV004"});
}

TEST(QV004AssertionRoulette, DocumentExamplesBehaveAsDescribed) {
  const auto positive = [](const testing::CodeBlock& block) {
    EXPECT_EQ(messages_of(kRule, block.code),
              std::vector<std::string>{"3:5 QV004 test has too many bare assertions about more "
                                       "than one subject (6 > 4)"})
        << block.code;
    // The finding at 3:5 and the marker in the text must name the same assert, so the example
    // cannot drift from its own comment.
    EXPECT_NE(block.code.find("assert order.total == 42  # QV004 fires here\n"), std::string::npos);
  };
  EXPECT_EQ(testing::check_document_examples(kRule, positive),
            (std::set<std::string>{"Positive example", "Negative examples", "Suppression"}));
  // The inline directive sits on the line the finding is reported on.
  for (const testing::CodeBlock& block : testing::code_blocks(kRule.docs())) {
    if (block.heading != "Suppression" || block.code.find("def ") == std::string::npos) continue;
    const std::vector<std::string> unsuppressed =
        messages_of(kRule, testing::without_directives(block.code));
    // ASSERT rather than EXPECT, because it leaves the test at once and the next line reads
    // element 0.
    ASSERT_EQ(unsuppressed.size(), 1u) << block.code;
    // Only position and code are compared here, so the counts in the message may differ between
    // examples.
    EXPECT_TRUE(unsuppressed[0].starts_with("3:5 QV004")) << unsuppressed[0];
    EXPECT_NE(block.code.find("assert order.total == 42  # quorvel: ignore[QV004] -- "),
              std::string::npos);
  }
}

}  // namespace
}  // namespace quorvel

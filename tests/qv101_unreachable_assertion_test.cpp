/*
 * Checks assertions placed after a statement that ends their block. The cases cover the statements
 * that end a block, blocks written on one line, helper names taken from the configuration, and
 * deep nesting. Each case gives Python source to the rule and compares the complete list of
 * findings, so an extra finding fails as surely as a missing one.
 */
#include "rules/qv101_unreachable_assertion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "rules/qv003_no_assertion.h"
#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;
using testing::messages_of;

const QV101UnreachableAssertion kRule;

TEST(QV101UnreachableAssertion, MessageNamesWhatEndsTheBlock) {
  struct Case {
    std::string_view source;
    std::vector<std::string> expected;
  };
  // The advice follows what ends the block: under `pytest.raises` the assertion moves after the
  // `with`, while after a `return` or a skip it moves before that statement or goes away.
  const Case cases[] = {
      {"def test_a():\n"
       "    with pytest.raises(KeyError) as e:\n"
       "        d['k']\n"
       "        assert e.value.args == ('k',)\n",
       {"4:9 QV101 assertion after the statement expected to raise never runs; move it after the "
        "`with` block"}},
      {"def test_a():\n    return\n    assert run()\n",
       {"3:5 QV101 assertion after `return` never runs; move it before the `return` or drop it"}},
      {"class TestA:\n"
       "    def test_a(self):\n"
       "        start()\n"
       "        self.skipTest('flaky')\n"
       "        self.assertTrue(ready)\n",
       {"5:9 QV101 assertion after `self.skipTest()` never runs; move it before the "
        "`self.skipTest()` or drop it"}},
  };
  for (const Case& c : cases) EXPECT_EQ(messages_of(kRule, c.source), c.expected) << c.source;
}

TEST(QV101UnreachableAssertion, OneLineBlocksAreBlocksToo) {
  EXPECT_EQ(findings_of(kRule,
                        "def test_a():\n"
                        "    with pytest.raises(ValueError): int('x'); assert False; assert ok\n"
                        "    for x in xs: continue; self.assertIn(x, ys)\n"),
            (std::vector<std::string>{"2:61 QV101", "3:28 QV101"}));
}

TEST(QV101UnreachableAssertion, ConfiguredHelpersAreAssertions) {
  Config config = default_config();
  // This rule reads its helper names from the settings of QV003, so the edit goes there. Without
  // it `verify` is an ordinary call and the same source is clean.
  config.settings.edit<Qv003Settings>().assert_helpers.insert({"verify"});
  const std::string_view source = "def test_a():\n    return\n    verify(run())\n";
  EXPECT_EQ(findings_of(kRule, source), std::vector<std::string>{});
  EXPECT_EQ(findings_of(kRule, source, config), std::vector<std::string>{"3:5 QV101"});
}

// The parser accepts blocks about 500 levels deep; each level ends early.
TEST(QV101UnreachableAssertion, DeeplyNestedDeadBlocksAreReportedOnce) {
  std::string source = "def test_deep(x):\n";
  const std::size_t depth = 400;
  // Each level adds three lines, and its `if` is indented like the `return` and `assert` of the
  // level above, so it lies in that level's dead code.
  for (std::size_t level = 1; level <= depth; ++level) {
    source += std::string(level, ' ') + "if x:\n" + std::string(level + 1, ' ') + "return\n";
    source += std::string(level + 1, ' ') + "assert x\n";
  }
  EXPECT_EQ(findings_of(kRule, source), std::vector<std::string>{"4:3 QV101"});
}

TEST(QV101UnreachableAssertion, DocumentExamplesBehaveAsDescribed) {
  EXPECT_EQ(testing::check_document_examples(kRule),
            (std::set<std::string>{"Positive example", "Negative example", "Suppression"}));
}

}  // namespace
}  // namespace quorvel

/*
 * Checks assertions whose condition can never be false, such as a non-empty tuple, a generator
 * object or a non-zero number. The message cases fix both the position and the advice, which
 * depends on the kind of value and on the form of the assertion.
 */
#include "rules/qv103_always_true_assertion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;
using testing::messages_of;

const QV103AlwaysTrueAssertion kRule;

TEST(QV103AlwaysTrueAssertion, MessageNamesTheConditionAndTheFix) {
  struct Case {
    std::string_view source;
    std::string message;
  };
  // A generator that is the sole argument shares the parentheses of the call, so its finding is at
  // column 24, the call's own parenthesis; the tuple has its own at column 25. In the last case
  // the comma ends the condition, which leaves 17 as the condition and the comparison as the
  // message.
  const Case cases[] = {
      {"def test_a():\n    assert (total == 7, 'total')\n",
       "2:12 QV103 assert of a non-empty tuple is always true; write `assert condition, "
       "message` without the parentheses"},
      {"class TestA:\n    def test_a(self):\n        self.assertTrue(n > 0 for n in counts)\n",
       "3:24 QV103 assertTrue of a generator is always true; wrap it in all() or any()"},
      {"class TestA:\n    def test_a(self):\n        self.assertTrue((total, 7))\n",
       "3:25 QV103 assertTrue of a non-empty tuple is always true; assert a condition on the "
       "code under test"},
      {"def test_a():\n    assert 17, 19 == public_key(17, 19)\n",
       "2:12 QV103 assert of a non-zero number is always true; assert a condition on the code "
       "under test"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messages_of(kRule, c.source), std::vector<std::string>{c.message}) << c.source;
  }
}

TEST(QV103AlwaysTrueAssertion, DeeplyParenthesisedConditionDoesNotExhaustTheStack) {
  const std::size_t depth = 100000;
  const std::string source = "def test_deep():\n    assert " + std::string(depth, '(') + "'total'" +
                             std::string(depth, ')') + "\n";
  // `assert ` ends at column 11, so column 12 is the outermost parenthesis, not the string inside.
  EXPECT_EQ(findings_of(kRule, source), std::vector<std::string>{"2:12 QV103"});
}

TEST(QV103AlwaysTrueAssertion, DocumentExamplesBehaveAsDescribed) {
  EXPECT_EQ(testing::check_document_examples(kRule),
            (std::set<std::string>{"Positive example", "Negative example", "Suppression"}));
}

}  // namespace
}  // namespace quorvel

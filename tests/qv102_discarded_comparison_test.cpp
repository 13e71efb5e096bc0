/*
 * Checks that a comparison standing alone as a statement is reported with the advice to add
 * `assert`, also when it is wrapped in very many parentheses, and that the documented examples
 * hold.
 */
#include "rules/qv102_discarded_comparison.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;

const QV102DiscardedComparison kRule;

TEST(QV102DiscardedComparison, SaysWhatToAdd) {
  EXPECT_EQ(testing::messages_of(kRule, "def test_a(x):\n    x.total() == 7\n"),
            std::vector<std::string>{"2:5 QV102 comparison result is discarded, so it cannot "
                                     "fail; add `assert`"});
}

TEST(QV102DiscardedComparison, DeeplyParenthesisedComparisonDoesNotExhaustTheStack) {
  const std::size_t depth = 100000;
  const std::string source = "def test_deep(a, b):\n    " + std::string(depth, '(') + "a == b" +
                             std::string(depth, ')') + "\n";
  // The finding points at the start of the statement, so it stays at column 5, where the first
  // parenthesis is, although the comparison itself begins 100000 columns further on.
  EXPECT_EQ(findings_of(kRule, source), std::vector<std::string>{"2:5 QV102"});
}

TEST(QV102DiscardedComparison, DocumentExamplesBehaveAsDescribed) {
  EXPECT_EQ(testing::check_document_examples(kRule),
            (std::set<std::string>{"Positive example", "Negative example", "Suppression"}));
}

}  // namespace
}  // namespace quorvel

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

TEST(QV102DiscardedComparison, ReportsTheSmell) {
  EXPECT_EQ(findings_of(kRule, "def test_a():\n    smell()\n"),
            std::vector<std::string>{"2:5 QV102"});
}

TEST(QV102DiscardedComparison, LeavesAPlainTestAlone) {
  EXPECT_EQ(findings_of(kRule, "def test_a():\n    assert compute() == 1\n"),
            std::vector<std::string>{});
}

TEST(QV102DiscardedComparison, DocumentExamplesBehaveAsDescribed) {
  EXPECT_EQ(testing::check_document_examples(kRule),
            (std::set<std::string>{"Positive example", "Negative example"}));
}

}  // namespace
}  // namespace quorvel

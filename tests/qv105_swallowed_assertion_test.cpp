#include "rules/qv105_swallowed_assertion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;

const QV105SwallowedAssertion kRule;

TEST(QV105SwallowedAssertion, ReportsTheSmell) {
  EXPECT_EQ(findings_of(kRule, "def test_a():\n    smell()\n"),
            std::vector<std::string>{"2:5 QV105"});
}

TEST(QV105SwallowedAssertion, LeavesAPlainTestAlone) {
  EXPECT_EQ(findings_of(kRule, "def test_a():\n    assert compute() == 1\n"),
            std::vector<std::string>{});
}

TEST(QV105SwallowedAssertion, DocumentExamplesBehaveAsDescribed) {
  EXPECT_EQ(testing::check_document_examples(kRule),
            (std::set<std::string>{"Positive example", "Negative example"}));
}

}  // namespace
}  // namespace quorvel

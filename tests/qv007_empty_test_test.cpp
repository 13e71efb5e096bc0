/*
 * Checks which test bodies count as empty: a lone `pass` is reported, a comment with no statement
 * is not, and the documented examples give the findings they promise.
 */
#include "rules/qv007_empty_test.h"

#include <gtest/gtest.h>

#include <set>

#include "support/rule_harness.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

using testing::findings_of;

const QV007EmptyTest kRule;

TEST(QV007EmptyTest, OneLinerAtFileStart) {
  EXPECT_EQ(
      testing::messages_of(kRule, "def test_todo(): pass\n"),
      std::vector<std::string>{"1:1 QV007 test body is empty (pass/ellipsis/docstring only)"});
}

// A comment is not a statement, so the function has no body to judge and no finding is expected.
TEST(QV007EmptyTest, BodyOfOnlyACommentBeforeEndOfFile) {
  EXPECT_EQ(findings_of(kRule, "def test_x():\n    # later\n"), std::vector<std::string>{});
}

TEST(QV007EmptyTest, DocumentExamplesBehaveAsDescribed) {
  const auto positive = [](const testing::CodeBlock& block) {
    EXPECT_EQ(findings_of(kRule, block.code), (std::vector<std::string>{"1:1 QV007", "5:1 QV007"}))
        << block.code;
  };
  const std::set<std::string> checked = testing::check_document_examples(kRule, positive);
  // Looking headings up by name lets the document carry others too.
  EXPECT_TRUE(checked.contains("Positive example"));
  EXPECT_TRUE(checked.contains("Negative example"));
}

}  // namespace
}  // namespace quorvel

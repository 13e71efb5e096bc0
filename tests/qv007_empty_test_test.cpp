#include "rules/qv007_empty_test.h"

#include <gtest/gtest.h>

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

TEST(QV007EmptyTest, BodyOfOnlyACommentBeforeEndOfFile) {
  EXPECT_EQ(findings_of(kRule, "def test_x():\n    # later\n"), std::vector<std::string>{});
}

TEST(QV007EmptyTest, DocumentExamplesBehaveAsDescribed) {
  for (const testing::CodeBlock& block : testing::code_blocks(kRule.docs())) {
    if (block.language != "python") continue;
    const std::vector<std::string> findings = findings_of(kRule, block.code);
    if (block.heading == "Positive example") {
      EXPECT_EQ(findings, (std::vector<std::string>{"1:1 QV007", "5:1 QV007"})) << block.code;
    } else if (block.heading == "Negative example") {
      EXPECT_EQ(findings, std::vector<std::string>{}) << block.code;
    }
  }
}

}  // namespace
}  // namespace quorvel

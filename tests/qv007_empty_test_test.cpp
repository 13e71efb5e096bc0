#include "rules/qv007_empty_test.h"

#include <gtest/gtest.h>

#include "support/rule_harness.h"
#include "tests_in_file.h"

namespace quorvel {
namespace {

using testing::expectations_in;
using testing::findings_of;
using testing::match_shape;

const QV007EmptyTest kRule;

TEST(QV007EmptyTest, Fixture) {
  const std::string source = testing::read_fixture("qv007_empty_test.py");
  const std::vector<std::string> expected = expectations_in(source);
  EXPECT_EQ(expected, match_shape(findings_of(kRule, source), expected));
}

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

TEST(QV007EmptyTest, DocumentShape) {
  const std::string_view docs = kRule.docs();
  EXPECT_TRUE(docs.starts_with("# QV007 \xE2\x80\x94 empty-test\n"));
  EXPECT_NE(docs.find("[tool.quorvel.rules.QV007]\nenabled = true\n"), std::string_view::npos);
  EXPECT_TRUE(docs.ends_with("```python\n# quorvel: ignore-file\n```\n"));
}

}  // namespace
}  // namespace quorvel

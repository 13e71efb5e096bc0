#include "rules/qv006_patch_stack.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::expectations_in;
using testing::findings_of;
using testing::line_of;
using testing::match_shape;
using testing::messages_of;

const QV006PatchStack kRule;

TEST(QV006PatchStack, Fixture) {
  const std::string source = testing::read_fixture("qv006_patch_stack.py");
  const std::vector<std::string> expected = expectations_in(source);
  EXPECT_EQ(expected, match_shape(findings_of(kRule, source), expected));
}

struct LimitCase {
  std::size_t qv006_max_patches;
  std::size_t qv008_max_patches;
  int decorators;
  std::vector<std::string> expected;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
  *out << "qv006_max_patches=" << c.qv006_max_patches
       << " qv008_max_patches=" << c.qv008_max_patches << " decorators=" << c.decorators;
}

class QV006Limit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(QV006Limit, ReadsOnlyItsOwnLimit) {
  const LimitCase& c = GetParam();
  Config config = default_config();
  config.qv006_max_patches = c.qv006_max_patches;
  config.qv008_max_patches = c.qv008_max_patches;
  std::string source;
  for (int i = 0; i < c.decorators; ++i) source += "@patch('m" + std::to_string(i) + "')\n";
  source += "def test_x():\n    with patch('a'), patch('b'):\n        pass\n";
  EXPECT_EQ(messages_of(kRule, source, config), c.expected) << source;
}

const std::string kFinding = "1:1 QV006 test has too many @patch decorators ";

INSTANTIATE_TEST_SUITE_P(
    Knobs, QV006Limit,
    ::testing::Values(LimitCase{3, 3, 3, {}},
                      LimitCase{2, 3, 3, {kFinding + "(3 > 2); consider a single fixture"}},
                      LimitCase{0, 3, 1, {kFinding + "(1 > 0); consider a single fixture"}},
                      LimitCase{0, 3, 0, {}}, LimitCase{3, 0, 3, {}},
                      LimitCase{1, 9, 2, {kFinding + "(2 > 1); consider a single fixture"}}));

TEST(QV006PatchStack, DocumentExamplesBehaveAsDescribed) {
  std::set<std::string> seen;
  for (const testing::CodeBlock& block : testing::code_blocks(kRule.docs())) {
    if (block.language != "python") continue;
    if (block.heading == "Positive example") {
      EXPECT_EQ(messages_of(kRule, block.code),
                std::vector<std::string>{"4:1 QV006 test has too many @patch decorators (4 > 3); "
                                         "consider a single fixture"})
          << block.code;
    } else if (block.heading == "Negative example") {
      EXPECT_EQ(findings_of(kRule, block.code), std::vector<std::string>{}) << block.code;
    } else if (const std::size_t line = line_of(block.code, "quorvel: ignore[QV006]")) {
      // The inline directive sits on the line the finding points at, and suppresses it.
      EXPECT_EQ(findings_of(kRule, testing::without_directives(block.code)),
                std::vector<std::string>{std::to_string(line) + ":1 QV006"})
          << block.code;
      EXPECT_EQ(findings_of(kRule, block.code), std::vector<std::string>{}) << block.code;
    } else {
      continue;
    }
    seen.insert(block.heading);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"Positive example", "Negative example", "Suppression"}));
}

TEST(QV006PatchStack, DocumentShape) {
  const std::string_view docs = kRule.docs();
  EXPECT_TRUE(docs.starts_with("# QV006 \xE2\x80\x94 patch-stack\n"));
  EXPECT_NE(docs.find("[tool.quorvel.rules.QV006]\nenabled = true\nmax_patches = 3\n"),
            std::string_view::npos);
  EXPECT_TRUE(docs.ends_with("File-level:\n\n```python\n# quorvel: ignore-file\n```\n"));
}

}  // namespace
}  // namespace quorvel

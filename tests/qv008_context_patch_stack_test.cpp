#include "rules/qv008_context_patch_stack.h"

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

const QV008ContextPatchStack kRule;

TEST(QV008ContextPatchStack, Fixture) {
  const std::string source = testing::read_fixture("qv008_context_patch_stack.py");
  const std::vector<std::string> expected = expectations_in(source);
  EXPECT_EQ(expected, match_shape(findings_of(kRule, source), expected));
}

TEST(QV008ContextPatchStack, DeeplyParenthesisedItemIsCountedWithoutExhaustingTheStack) {
  const std::size_t depth = 100000;
  Config config = default_config();
  config.qv008_max_patches = 1;
  const std::string source = "def test_deep():\n    with " + std::string(depth, '(') +
                             "patch('a')" + std::string(depth, ')') +
                             ", patch('b'):\n        pass\n";
  EXPECT_EQ(findings_of(kRule, source, config),
            std::vector<std::string>{"2:" + std::to_string(10 + depth) + " QV008"});
}

struct LimitCase {
  std::size_t qv008_max_patches;
  std::size_t qv006_max_patches;
  int items;
  std::vector<std::string> expected;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
  *out << "qv008_max_patches=" << c.qv008_max_patches
       << " qv006_max_patches=" << c.qv006_max_patches << " items=" << c.items;
}

class QV008Limit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(QV008Limit, ReadsOnlyItsOwnLimit) {
  const LimitCase& c = GetParam();
  Config config = default_config();
  config.qv008_max_patches = c.qv008_max_patches;
  config.qv006_max_patches = c.qv006_max_patches;
  std::string source = "@patch('a')\n@patch('b')\ndef test_x():\n";
  for (int i = 0; i < c.items; ++i) {
    source += std::string(4 * (i + 1), ' ') + "with patch('m" + std::to_string(i) + "'):\n";
  }
  source += std::string(4 * (c.items + 1), ' ') + "pass\n";
  EXPECT_EQ(messages_of(kRule, source, config), c.expected) << source;
}

const std::string kFinding = "4:10 QV008 test has too many `with patch(...)` context managers ";

INSTANTIATE_TEST_SUITE_P(
    Knobs, QV008Limit,
    ::testing::Values(LimitCase{3, 3, 3, {}},
                      LimitCase{1, 3, 2, {kFinding + "(2 > 1); consider a single fixture"}},
                      LimitCase{0, 3, 1, {kFinding + "(1 > 0); consider a single fixture"}},
                      LimitCase{0, 3, 0, {}}, LimitCase{3, 0, 3, {}},
                      LimitCase{2, 9, 5, {kFinding + "(5 > 2); consider a single fixture"}}));

TEST(QV008ContextPatchStack, DocumentExamplesBehaveAsDescribed) {
  std::set<std::string> seen;
  for (const testing::CodeBlock& block : testing::code_blocks(kRule.docs())) {
    if (block.language != "python") continue;
    const std::vector<std::string> messages = messages_of(kRule, block.code);
    if (block.heading == "Positive examples") {
      // Each positive example marks the line its finding points at.
      const std::size_t line = line_of(block.code, "# QV008 fires here");
      ASSERT_EQ(messages.size(), 1u) << block.code;
      EXPECT_TRUE(messages[0].starts_with(std::to_string(line) + ":")) << messages[0];
      EXPECT_TRUE(messages[0].ends_with("context managers (4 > 3); consider a single fixture"))
          << messages[0];
    } else if (block.heading == "Negative examples") {
      EXPECT_EQ(messages, std::vector<std::string>{}) << block.code;
    } else if (const std::size_t line = line_of(block.code, "quorvel: ignore[QV008]")) {
      // The inline directive sits on the line the finding points at, and suppresses it.
      const std::vector<std::string> unsuppressed =
          messages_of(kRule, testing::without_directives(block.code));
      ASSERT_EQ(unsuppressed.size(), 1u) << block.code;
      EXPECT_TRUE(unsuppressed[0].starts_with(std::to_string(line) + ":")) << unsuppressed[0];
      EXPECT_EQ(messages, std::vector<std::string>{}) << block.code;
    } else {
      continue;
    }
    seen.insert(block.heading);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"Positive examples", "Negative examples", "Suppression"}));
}

TEST(QV008ContextPatchStack, DocumentShape) {
  const std::string_view docs = kRule.docs();
  EXPECT_TRUE(docs.starts_with("# QV008 \xE2\x80\x94 context-patch-stack\n"));
  EXPECT_NE(docs.find("[tool.quorvel.rules.QV008]\nenabled = true\nmax_patches = 3\n"),
            std::string_view::npos);
  EXPECT_TRUE(docs.ends_with("File-level:\n\n```python\n# quorvel: ignore-file[QV008]\n```\n"));
}

}  // namespace
}  // namespace quorvel

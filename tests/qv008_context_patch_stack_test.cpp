#include "rules/qv008_context_patch_stack.h"

#include <gtest/gtest.h>

#include <set>

#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;
using testing::line_of;
using testing::messages_of;

const QV008ContextPatchStack kRule;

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

}  // namespace
}  // namespace quorvel

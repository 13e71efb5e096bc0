/*
 * Runs the rule over `with` statements that hold too many patches. One case lowers the limit and
 * buries a patch in parentheses; the other runs the rule's documented examples. Those examples
 * mark their own expected line, so their text can move without breaking the test.
 */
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
  // Two patches exceed a limit of 1, so this short statement is enough to be reported.
  config.settings.edit<Qv008Settings>().max_patches = 1;
  const std::string source = "def test_deep():\n    with " + std::string(depth, '(') +
                             "patch('a')" + std::string(depth, ')') +
                             ", patch('b'):\n        pass\n";
  // Four spaces and `with ` take nine columns, so the parentheses start at column 10 and the first
  // patch at 10 + 100000 = 100010. The finding points at the patch, not at the outermost
  // parenthesis.
  EXPECT_EQ(findings_of(kRule, source, config),
            std::vector<std::string>{"2:" + std::to_string(10 + depth) + " QV008"});
}

TEST(QV008ContextPatchStack, DocumentExamplesBehaveAsDescribed) {
  // Each positive example marks the line its finding points at.
  const auto positive = [](const testing::CodeBlock& block) {
    const std::vector<std::string> messages = messages_of(kRule, block.code);
    const std::size_t line = line_of(block.code, "# QV008 fires here");
    // Guards messages[0] below; a failure here leaves only the lambda, not the whole test.
    ASSERT_EQ(messages.size(), 1u) << block.code;
    EXPECT_TRUE(messages[0].starts_with(std::to_string(line) + ":")) << messages[0];
    EXPECT_TRUE(messages[0].ends_with("context managers (4 > 3); consider a single fixture"))
        << messages[0];
  };
  EXPECT_EQ(testing::check_document_examples(kRule, positive),
            (std::set<std::string>{"Positive examples", "Negative examples", "Suppression"}));
  // The inline directive sits on the line the finding points at.
  for (const testing::CodeBlock& block : testing::code_blocks(kRule.docs())) {
    if (block.heading != "Suppression") continue;
    // Zero skips a block that does not contain the directive.
    if (const std::size_t line = line_of(block.code, "quorvel: ignore[QV008]")) {
      const std::vector<std::string> unsuppressed =
          messages_of(kRule, testing::without_directives(block.code));
      ASSERT_EQ(unsuppressed.size(), 1u) << block.code;
      EXPECT_TRUE(unsuppressed[0].starts_with(std::to_string(line) + ":")) << unsuppressed[0];
    }
  }
}

}  // namespace
}  // namespace quorvel

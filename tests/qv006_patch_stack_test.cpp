#include "rules/qv006_patch_stack.h"

#include <gtest/gtest.h>

#include <set>

#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;
using testing::line_of;
using testing::messages_of;

const QV006PatchStack kRule;

TEST(QV006PatchStack, DocumentExamplesBehaveAsDescribed) {
  // The positive example's note sits on the fourth decorator; the finding on the first.
  const auto positive = [](const testing::CodeBlock& block) {
    EXPECT_EQ(messages_of(kRule, block.code),
              std::vector<std::string>{"4:1 QV006 test has too many @patch decorators (4 > 3); "
                                       "consider a single fixture"})
        << block.code;
  };
  EXPECT_EQ(testing::check_document_examples(kRule, positive),
            (std::set<std::string>{"Positive example", "Negative example", "Suppression"}));
  // The inline directive sits on the line the finding points at.
  for (const testing::CodeBlock& block : testing::code_blocks(kRule.docs())) {
    if (block.heading != "Suppression") continue;
    if (const std::size_t line = line_of(block.code, "quorvel: ignore[QV006]")) {
      EXPECT_EQ(findings_of(kRule, testing::without_directives(block.code)),
                std::vector<std::string>{std::to_string(line) + ":1 QV006"})
          << block.code;
    }
  }
}

}  // namespace
}  // namespace quorvel

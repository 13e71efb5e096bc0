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

}  // namespace
}  // namespace quorvel

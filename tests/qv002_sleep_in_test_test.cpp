/*
 * Checks that a sleep call in a test is reported at the start of the call, and that the examples
 * in the rule's documentation give the findings they describe.
 */
#include "rules/qv002_sleep_in_test.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;

const QV002SleepInTest kRule;

TEST(QV002SleepInTest, MessageAtTheCallStart) {
  // The text before the call, "def test_x(): ", is 14 characters long, so the call starts at
  // column 15.
  EXPECT_EQ(testing::messages_of(kRule, "def test_x(): time.sleep(1)\n"),
            std::vector<std::string>{
                "1:15 QV002 test calls sleep \xE2\x80\x94 wait on a condition instead"});
}

TEST(QV002SleepInTest, DocumentExamplesBehaveAsDescribed) {
  const auto positive = [](const testing::CodeBlock& block) {
    EXPECT_EQ(findings_of(kRule, block.code), std::vector<std::string>{"6:5 QV002"}) << block.code;
  };
  EXPECT_EQ(testing::check_document_examples(kRule, positive),
            (std::set<std::string>{"Positive example", "Negative example", "Suppression"}));
  // The inline directive sits on the line the finding is reported on.
  for (const testing::CodeBlock& block : testing::code_blocks(kRule.docs())) {
    // Blocks without a function hold no test to report, so the 2:5 expected below could not apply
    // to them.
    if (block.heading != "Suppression" || block.code.find("def ") == std::string::npos) continue;
    EXPECT_EQ(findings_of(kRule, testing::without_directives(block.code)),
              std::vector<std::string>{"2:5 QV002"})
        << block.code;
    // Ties the directive to the line of the sleep call, the same line that the finding names.
    EXPECT_NE(block.code.find("    time.sleep(1)  # quorvel: ignore[QV002] -- "),
              std::string::npos);
  }
}

}  // namespace
}  // namespace quorvel

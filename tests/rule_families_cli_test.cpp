// The rules that are off by default, through the program: a run that does not ask for them
// reads as one before they existed, in every command and format, and a configuration that
// switches their family on, or suggest-config, brings them in.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_quorvel.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using testing::run_quorvel;

// One test whose comparison is thrown away (QV102), one whose assertion is a tuple (QV103)
// and an empty one, which the rules on by default report.
constexpr std::string_view kSuite =
    "def test_discarded():\n"
    "    total = compute()\n"
    "    total == 3\n"
    "\n"
    "\n"
    "def test_always_true():\n"
    "    assert (compute(), \"compute returns a value\")\n"
    "\n"
    "\n"
    "def test_nothing():\n"
    "    pass\n";

constexpr std::string_view kDiscarded =
    "tests/test_family.py:3:5: QV102 discarded-comparison: comparison result is discarded, so it "
    "cannot fail; add `assert`\n";
// The column is that of the tuple, not of the statement: four spaces and `assert ` fill 11
// columns, so the parenthesis stands at 12.
constexpr std::string_view kAlwaysTrue =
    "tests/test_family.py:7:12: QV103 always-true-assertion: assert of a non-empty tuple is "
    "always true; write `assert condition, message` without the parentheses\n";

// Keeps the ids in the order in which the first run of the log lists its rules, so comparing the
// vectors checks order as well as content.
std::vector<std::string> sarif_rule_ids(const std::string& sarif) {
  // Output that is not JSON makes parse throw, which fails the calling test. The log is const, so
  // the lookups below insert nothing and need their keys to exist.
  const nlohmann::json log = nlohmann::json::parse(sarif);
  std::vector<std::string> ids;
  for (const auto& rule : log["runs"][0]["tool"]["driver"]["rules"]) ids.push_back(rule["id"]);
  return ids;
}

// The order matters, as the tests compare it with the SARIF rule list. That list also describes
// rules without findings: of these eight, kSuite triggers QV003 and QV007 alone.
const std::vector<std::string> kRulesOnByDefault = {"QV001", "QV002", "QV003", "QV004",
                                                    "QV005", "QV006", "QV007", "QV008"};

TEST(RuleFamilies, ARunThatDoesNotAskForThemReadsAsBeforeThey) {
  const testing::TempTree tree;
  tree.write("tests/test_family.py", kSuite);
  const testing::RunOptions options{.cwd = tree.root()};

  const testing::Run text = run_quorvel({"check"}, options);
  EXPECT_EQ(text.status, 1);
  // The whole output is compared, so one extra line fails. The 3 findings are QV003 for
  // test_discarded, whose bare comparison is no assertion, and QV003 plus QV007 for test_nothing;
  // test_always_true has an assert and is absent.
  EXPECT_EQ(text.out,
            "tests/test_family.py:1:1: QV003 no-assertion: test has no assertion\n"
            "tests/test_family.py:10:1: QV003 no-assertion: test has no assertion\n"
            "tests/test_family.py:10:1: QV007 empty-test: test body is empty "
            "(pass/ellipsis/docstring only)\n"
            "3 findings in 1 files discovered.\n\n"
            "Findings are not verdicts. Run `quorvel guide triage` for the remedy ladder, "
            "including when `# quorvel: ignore -- <reason>` is the right answer.\n");
  EXPECT_EQ(sarif_rule_ids(run_quorvel({"check", "--format", "sarif"}, options).out),
            kRulesOnByDefault);
  // Rules without findings get a row too, so a family rule that is switched on cannot hide behind
  // a count of 0.
  EXPECT_EQ(run_quorvel({"stats"}, options).out,
            "Scan statistics:\n"
            "  Files scanned:        1\n"
            "  Files with findings:  1\n"
            "  Clean files:          0\n"
            "  Total findings:       3\n"
            "\n"
            "Breakdown by rule:\n"
            "  QV001 conditional-test-logic:  0\n"
            "  QV002 sleep-in-test:           0\n"
            "  QV003 no-assertion:            2\n"
            "  QV004 assertion-roulette:      0\n"
            "  QV005 mystery-guest:           0\n"
            "  QV006 patch-stack:             0\n"
            "  QV007 empty-test:              1\n"
            "  QV008 context-patch-stack:     0\n");
  // The first list spells out its type so that the loop can deduce the element type; the plain
  // braces after it convert to that type.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "--format", "json"},
        {"stats", "--format", "json"},
        {"overview"},
        {"overview", "--format", "json"},
        {"baseline"},
        {"check", "--show-settings"}}) {
    const testing::Run run = run_quorvel(args, options);
    // The prefix `QV10` matches both family codes and none of QV001 to QV008, so one search serves
    // for text, JSON and settings alike.
    EXPECT_EQ(run.out.find("QV10"), std::string::npos) << args.front() << "\n" << run.out;
    EXPECT_EQ(run.err, "") << args.front();
  }
}

TEST(RuleFamilies, ExtendRulesBringsTheFamilyIntoEveryReport) {
  const testing::TempTree tree;
  tree.write("tests/test_family.py", kSuite);
  tree.write("pyproject.toml", "[tool.quorvel]\nextend_rules = [\"false-green\"]\n");
  const testing::RunOptions options{.cwd = tree.root()};

  const testing::Run text = run_quorvel({"check"}, options);
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find(std::string(kDiscarded) + std::string(kAlwaysTrue)), std::string::npos)
      << text.out;
  std::vector<std::string> described = kRulesOnByDefault;
  // The family's rules come after the default ones, and the defaults stay: extend_rules adds to
  // the set instead of replacing it.
  described.insert(described.end(), {"QV102", "QV103"});
  EXPECT_EQ(sarif_rule_ids(run_quorvel({"check", "--format", "sarif"}, options).out), described);
  const std::string stats = run_quorvel({"stats"}, options).out;
  EXPECT_TRUE(
      stats.ends_with("  QV008 context-patch-stack:     0\n"
                      "  QV102 discarded-comparison:    1\n"
                      "  QV103 always-true-assertion:   1\n"))
      << stats;
  // One rule of the family turned off by its own table stays off.
  tree.write("pyproject.toml",
             "[tool.quorvel]\nextend_rules = [\"false-green\"]\n"
             "[tool.quorvel.rules.QV102]\nenabled = false\n");
  // The same options serve again, since what changed is the configuration on disk under the same
  // root.
  const testing::Run narrowed = run_quorvel({"check"}, options);
  EXPECT_EQ(narrowed.out.find("QV102"), std::string::npos) << narrowed.out;
  // The other rule's full line must still be there, which shows that the rule's table narrows the
  // family and does not cancel extend_rules.
  EXPECT_NE(narrowed.out.find(kAlwaysTrue), std::string::npos) << narrowed.out;
}

TEST(RuleFamilies, SuggestConfigProposesEachRuleThatFindsSomething) {
  const testing::TempTree tree;
  tree.write("tests/test_family.py", kSuite);
  // The tree has no pyproject.toml yet, so the proposals start from the default rules.
  const testing::Run run = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  EXPECT_EQ(run.status, 0) << run.err;
  // The counts run from the current configuration to the proposed one: kSuite holds one finding
  // for each rule, and neither is reported while its rule is off.
  EXPECT_NE(run.out.find("#   QV102 discarded-comparison: 0 -> 1\n"
                         "#   QV103 always-true-assertion: 0 -> 1\n"),
            std::string::npos)
      << run.out;
  // Matching the end of the output pins these two tables as the last ones, in code order. Each
  // quotes the first finding by path and line, without the column that `check` prints.
  EXPECT_TRUE(run.out.ends_with(
      "\n[tool.quorvel.rules.QV102]\n"
      "enabled = true  # QV102 finds 1, the first at tests/test_family.py:3: comparison result "
      "is discarded, so it cannot fail; add `assert`\n"
      "\n[tool.quorvel.rules.QV103]\n"
      "enabled = true  # QV103 finds 1, the first at tests/test_family.py:7: assert of a "
      "non-empty tuple is always true; write `assert condition, message` without the "
      "parentheses\n"))
      << run.out;
  // A rule the configuration turns off is not proposed.
  tree.write("pyproject.toml", "[tool.quorvel.rules.QV102]\nenabled = false\n");
  const testing::Run narrowed = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  // The code must be missing from the whole output, from the `0 -> 1` summary as well as from the
  // tables.
  EXPECT_EQ(narrowed.out.find("QV102"), std::string::npos) << narrowed.out;
  EXPECT_NE(narrowed.out.find("[tool.quorvel.rules.QV103]\nenabled = true"), std::string::npos)
      << narrowed.out;
}

}  // namespace
}  // namespace quorvel

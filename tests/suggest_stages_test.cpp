#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "suggest/proposal.h"
#include "suggest/relint.h"

namespace quorvel::suggest {
namespace {

constexpr std::string_view kConditionalTestLogic = "QV001";

Definition definition(std::string name, bool asserts, std::vector<std::string> callees = {},
                      bool factory = false) {
  return Definition{.name = std::move(name),
                    .path = "tests/conftest.py",
                    .line = 1,
                    .asserts = asserts,
                    .factory = factory,
                    .callees = std::move(callees)};
}

TestEvidence flagged_test(std::uint32_t line, std::vector<std::string> callees,
                          std::vector<std::string> fixtures = {}) {
  TestEvidence test;
  test.first_line = line;
  test.last_line = line + 2;
  test.callees = std::move(callees);
  test.fixtures = std::move(fixtures);
  test.flagged = true;
  return test;
}

Finding no_assertion_at(std::uint32_t line) {
  return Finding{.message = "test has no assertion",
                 .path = "tests/test_a.py",
                 .code = kNoAssertion,
                 .line = line,
                 .column = 1};
}

// A helper that asserts only through one the search suggests is suggested in the same run; a
// factory is not, and a name no definition asserts stays out.
TEST(SuggestStages, ProposeFollowsHelpersToTheirFixedPoint) {
  FileEvidence conftest{
      .path = "tests/conftest.py",
      .definitions = {definition("_check", false, {"fnmatch_lines"}),
                      definition("_check_twice", false, {"_check"}),
                      definition("check_total", true), definition("make_order", false, {}, true),
                      definition("prepare", false, {"setup_db"})}};
  FileEvidence tests{.path = "tests/test_a.py",
                     .tests = {flagged_test(1, {"_check_twice"}, {"pytester"}),
                               flagged_test(4, {"fnmatch_lines"}, {"pytester"}),
                               flagged_test(7, {"check_total", "make_order", "prepare"})}};
  const Config config = default_config();
  const ModuleIndex index({}, config);
  const Proposal proposal = propose({conftest, tests}, config, index);
  EXPECT_EQ(proposal.helpers.helpers, (NameSet{"_check_twice", "check_total", "fnmatch_lines"}));
  const Config configured = configured_with(config, proposal);
  for (const char* name : {"_check_twice", "check_total", "fnmatch_lines"}) {
    EXPECT_TRUE(configured.settings.of<Qv003Settings>().assert_helpers.contains(name)) << name;
  }
  EXPECT_FALSE(configured.settings.of<Qv003Settings>().assert_helpers.contains("make_order"));
}

// Relinting: a helper that makes as many findings appear as it removes is left out, one that
// removes more stays with what it makes appear; the proposal given is left as it was.
TEST(SuggestStages, SettleReturnsTheProposalThatLintingAgainLeaves) {
  struct Case {
    std::size_t tests;  // flagged tests that call the helper, the first with a branch
    bool stays;
    std::map<std::string_view, std::size_t> after;  // the counts that are not zero
  };
  for (const Case& c :
       {Case{1, false, {{kNoAssertion, 1}}}, Case{2, true, {{kConditionalTestLogic, 1}}}}) {
    FileEvidence file{.path = "tests/test_a.py"};
    for (std::size_t i = 0; i < c.tests; ++i) {
      const auto line = static_cast<std::uint32_t>(1 + 4 * i);
      file.tests.push_back(flagged_test(line, {"check_sum"}));
      file.findings.push_back(no_assertion_at(line));
    }
    file.tests.front().branches = true;
    Proposal proposal;
    proposal.helpers.helpers = {"check_sum"};
    proposal.helpers.called_by_flagged = {{"check_sum", c.tests}};
    // With the helper, the tests assert and the first one's branch is reported.
    std::size_t relints = 0;
    const Relint relint = [&](const std::filesystem::path& path, const Config& config) {
      ++relints;
      EXPECT_EQ(path, "tests/test_a.py");
      if (!config.settings.of<Qv003Settings>().assert_helpers.contains("check_sum"))
        return Result<std::vector<Finding>>(file.findings);
      Finding branch = no_assertion_at(2);
      branch.code = kConditionalTestLogic;
      branch.column = 5;
      return Result<std::vector<Finding>>(std::vector<Finding>{branch});
    };
    const Result<Settled> settled =
        settle({file}, file.findings, default_config(), proposal, relint,
               [](const std::filesystem::path& path) { return path.string(); });
    ASSERT_TRUE(settled) << settled.error().text();
    EXPECT_GT(relints, 0u);
    EXPECT_EQ(settled->proposal.helpers.helpers.contains("check_sum"), c.stays) << c.tests;
    EXPECT_TRUE(proposal.helpers.helpers.contains("check_sum"));
    const std::string made = "makes a QV001 finding appear at tests/test_a.py:2";
    if (c.stays) {
      EXPECT_EQ(settled->applied.appearing.at("check_sum"), made);
    } else {
      EXPECT_EQ(settled->applied.left_out.at("check_sum"), "left out: " + made);
    }
    std::map<std::string_view, std::size_t> after = settled->applied.after;
    std::erase_if(after, [](const auto& item) { return item.second == 0; });
    EXPECT_EQ(after, c.after) << c.tests;
  }
}

}  // namespace
}  // namespace quorvel::suggest

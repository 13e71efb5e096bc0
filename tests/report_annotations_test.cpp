/*
 * Renders hand-built findings as GitHub workflow commands and as a GitLab code quality report. The
 * GitHub text is compared literally, because its escapes are what matters. The GitLab output is
 * parsed instead, and its fingerprints are compared with each other and with those of a second,
 * slightly changed set of findings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "reports/report.h"
#include "support/findings.h"

namespace quorvel {
namespace {

using testing::finding;

// Works on its own copy of the finding and returns it, so calls can be nested inside an
// initializer list.
Finding in_test(Finding found, std::string test) {
  found.test = std::move(test);
  return found;
}

TEST(RenderGithub, OneWorkflowCommandPerFindingWithTheRunnersEscapes) {
  // The second finding shows that a property and a message are escaped differently: comma and
  // colon become %2C and %3A in the file name, where they would end the value, but stay as they
  // are in the message. Percent signs are escaped in both, and the message's CR and LF become
  // %0D%0A, which keeps the command on one line.
  const std::vector<Finding> findings = {
      finding("tests/unit/test_a.py", "QV007", 12, 5,
              "test body is empty (pass/ellipsis/docstring only)"),
      finding("tests/a,b:c%d.py", "QV005", 3, 9, "literal \"50%\"\r\nnext: line, more"),
      finding("tests/x.py", "QV999", 1, 1, "m", Severity::Error),
      // Control and bidirectional characters of a file name never reach the line as
      // themselves: ESC, BEL, DEL, NEL and RIGHT-TO-LEFT OVERRIDE.
      finding("tests/\x1b[31m\x07\x7f\xc2\x85\xe2\x80\xaey.py", "QV003", 2, 1, "m\x1b"),
  };
  EXPECT_EQ(Report(findings, 3, "tests").render_github(),
            "::warning file=unit/test_a.py,line=12,col=5,title=QV007 empty-test::test body is "
            "empty (pass/ellipsis/docstring only)\n"
            "::warning file=a%2Cb%3Ac%25d.py,line=3,col=9,title=QV005 mystery-guest::literal "
            "\"50%25\"%0D%0Anext: line, more\n"
            "::error file=x.py,line=1,col=1,title=QV999 unknown::m\n"
            "::warning file=\\u{1b}[31m\\u{7}\\u{7f}\\u{85}\\u{202e}y.py,line=2,col=1,title=QV003 "
            "no-assertion::m\\u{1b}\n");
  EXPECT_EQ(Report({}, 3, "tests").render_github(), "");
}

TEST(RenderGitlab, CodeQualityIssuesWithFingerprintsThatSurviveMovedLines) {
  // The two "sleep" findings of test_y differ in nothing but their line, 20 and 21, so they are
  // the hard case for distinct fingerprints.
  const std::vector<Finding> before = {
      in_test(finding("tests/test_a.py", "QV004", 10, 5,
                      "test has too many bare assertions about more than one subject (6 > 4)"),
              "TestA.test_x"),
      in_test(finding("tests/test_a.py", "QV002", 20, 5, "sleep"), "test_y"),
      in_test(finding("tests/test_a.py", "QV002", 21, 5, "sleep"), "test_y"),
      in_test(finding("tests/test_a.py", "QV002", 30, 5, "sleep"), "test_z"),
  };
  const nlohmann::json issues = nlohmann::json::parse(Report(before, 1, "").render_gitlab());
  // Indexing a const JSON array past its end is undefined, so a wrong count must stop the test
  // here.
  ASSERT_EQ(issues.size(), 4u);
  // The fingerprint is taken from the output itself, so this comparison pins the other fields and
  // leaves its value open.
  const nlohmann::json expected = {
      {"description", "test has too many bare assertions about more than one subject (6 > 4)"},
      {"check_name", "QV004"},
      {"fingerprint", issues[0]["fingerprint"]},
      {"severity", "minor"},
      {"location", {{"path", "tests/test_a.py"}, {"lines", {{"begin", 10}}}}},
  };
  EXPECT_EQ(issues[0], expected);
  EXPECT_EQ(issues[0]["fingerprint"].get<std::string>().size(), 16u);
  // Each finding has a fingerprint of its own, also where path, code, test and message agree.
  for (std::size_t i = 0; i < issues.size(); ++i) {
    for (std::size_t j = i + 1; j < issues.size(); ++j) {
      EXPECT_NE(issues[i]["fingerprint"], issues[j]["fingerprint"]) << i << " " << j;
    }
  }
  // Lines moved and a roulette's count changed: the same fingerprints.
  std::vector<Finding> after = before;
  // All lines move by the same 7, so the findings keep their order and can be compared index by
  // index.
  for (Finding& moved : after) moved.line += 7;
  after[0].message = "test has too many bare assertions about more than one subject (7 > 4)";
  const nlohmann::json moved = nlohmann::json::parse(Report(after, 1, "").render_gitlab());
  for (std::size_t i = 0; i < issues.size(); ++i) {
    EXPECT_EQ(moved[i]["fingerprint"], issues[i]["fingerprint"]) << i;
  }
  EXPECT_EQ(Report({}, 1, "").render_gitlab(), "[]\n");
}

}  // namespace
}  // namespace quorvel

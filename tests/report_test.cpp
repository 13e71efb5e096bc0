/*
 * Compares the plain text report with complete expected outputs. Together the tests fix how paths
 * are shown relative to the root, how findings are ordered, and that the summary is followed by
 * the triage hint only when there are findings.
 */
#include "reports/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/texts.h"

namespace quorvel {
namespace {

// The initializer is positional, so its values must follow the member order of Finding: message,
// path, code, line, column, severity.
Finding empty_test(std::filesystem::path path, std::uint32_t line, std::uint32_t column = 1) {
  return Finding{"test body is empty (pass/ellipsis/docstring only)",
                 std::move(path),
                 "QV007",
                 line,
                 column,
                 Severity::Warning};
}

std::string render(const std::vector<Finding>& findings, std::size_t files,
                   const std::filesystem::path& root) {
  return Report{findings, files, root}.render_text();
}

// The file count comes from the caller, not from the findings, so it is 7 even though no file has
// any.
TEST(TextReport, NoFindingsIsTheSummaryAlone) {
  EXPECT_EQ(render({}, 7, "tests"), "0 findings in 7 files discovered.\n");
}

TEST(TextReport, OneFindingEndsWithTheHint) {
  EXPECT_EQ(
      render({empty_test("tests/unit/test_a.py", 3, 5)}, 1, "tests"),
      "unit/test_a.py:3:5: QV007 empty-test: test body is empty (pass/ellipsis/docstring only)\n"
      "1 findings in 1 files discovered.\n" +
          testing::kTriageHint);
}

TEST(TextReport, SingleFileTargetShowsTheFileName) {
  EXPECT_EQ(render({empty_test("tests/test_a.py", 1)}, 1, "tests/test_a.py"),
            "test_a.py:1:1: QV007 empty-test: test body is empty (pass/ellipsis/docstring only)\n"
            "1 findings in 1 files discovered.\n" +
                testing::kTriageHint);
}

// The root is removed only from paths below it. The finding given second is printed first, because
// "other" sorts before "tests".
TEST(TextReport, PathsOutsideTheRootStayAsCollected) {
  const std::string text =
      render({empty_test("tests/test_a.py", 1), empty_test("other/x.py", 2)}, 2, "tests");
  EXPECT_EQ(text,
            "other/x.py:2:1: QV007 empty-test: test body is empty (pass/ellipsis/docstring only)\n"
            "test_a.py:1:1: QV007 empty-test: test body is empty (pass/ellipsis/docstring only)\n"
            "2 findings in 2 files discovered.\n" +
                testing::kTriageHint);
}

TEST(TextReport, GroupsByPathOrderThenLineAndColumn) {
  const std::vector<Finding> findings = {
      {"m1", "a-b.py", "QV007", 1, 1, Severity::Warning},
      {"m2", "a/b.py", "QV007", 9, 2, Severity::Warning},
      {"m3", "a/b.py", "QV007", 9, 1, Severity::Warning},
      {"m4", "a/b.py", "QV007", 2, 7, Severity::Warning},
      {"m5", "a/b.py", "QV999", 2, 7, Severity::Warning},
  };
  EXPECT_EQ(render(findings, 2, ""),
            "a/b.py:2:7: QV007 empty-test: m4\n"
            "a/b.py:2:7: QV999 unknown: m5\n"
            "a/b.py:9:1: QV007 empty-test: m3\n"
            "a/b.py:9:2: QV007 empty-test: m2\n"
            "a-b.py:1:1: QV007 empty-test: m1\n"
            "5 findings in 2 files discovered.\n" +
                testing::kTriageHint);
}

// The lone byte 0xE9 is not valid UTF-8 and is printed as the four characters \xe9. A code without
// a registered rule gets the name "unknown".
TEST(TextReport, UnknownCodesAndInvalidUtf8Paths) {
  const std::vector<Finding> findings = {{"odd", "caf\xE9/t.py", "XY123", 1, 1, Severity::Warning}};
  EXPECT_EQ(render(findings, 1, "."),
            "caf\\xe9/t.py:1:1: XY123 unknown: odd\n"
            "1 findings in 1 files discovered.\n" +
                testing::kTriageHint);
}

TEST(FooterHint, AppendsAnEmptyLineAndTheHint) {
  std::string text = "x\n";
  footer_hint(text);
  EXPECT_EQ(text, "x\n" + testing::kTriageHint);
}

}  // namespace
}  // namespace quorvel

/*
 * Turns scan results built by hand into an overview and checks the report, its text form and its
 * JSON form. Data goes from a ScanResult through build_overview, which groups findings by file and
 * sets clean files apart, and then to one of two formatters. The text form pads its columns,
 * colours markers on request and closes with a hint when there are findings; the JSON form carries
 * the same counts, files and clean paths. A last table covers when colour is wanted.
 */
#include "reports/overview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/findings.h"
#include "support/texts.h"

namespace quorvel {
namespace {

using testing::finding;

// Takes the native text because path equality ignores doubled separators: a//b.py would pass for
// a/b.py, and the spelling kept for a grouped file would go unchecked.
std::vector<std::string> paths_of(const OverviewReport& report) {
  std::vector<std::string> paths;
  for (const OverviewFile& file : report.files) paths.push_back(file.path.native());
  return paths;
}

TEST(BuildOverview, HeaviestFilesFirstTiesInPathOrder) {
  // a/b.py is spelled in three ways whose findings have to count as one file's: three, level with
  // b.py.
  const ScanResult scan{
      .findings = {finding("b.py", "QV007", 1, 1), finding("b.py", "QV007", 2, 1),
                   finding("b.py", "QV007", 3, 1), finding("a-b.py", "QV007", 1, 1),
                   finding("a/b.py", "QV007", 1, 1), finding("a/./b.py", "QV007", 2, 1),
                   finding("a//b.py", "QV007", 3, 1)},
      .files = {"a-b.py", "a/b.py", "b.py", "c.py", "0.py"},
      .files_scanned = 5};
  const OverviewReport report = build_overview(scan);
  // Path order decides between the two files with three findings; a-b.py has one and comes last,
  // although its path sorts before b.py.
  EXPECT_EQ(paths_of(report), (std::vector<std::string>{"a/b.py", "b.py", "a-b.py"}));
  EXPECT_EQ(report.files[0].finding_count, 3u);
  EXPECT_EQ(report.files[0].findings,
            (std::vector<Finding>{scan.findings[4], scan.findings[5], scan.findings[6]}));
  // Clean files keep the order of scan.files; sorting would put 0.py first.
  EXPECT_EQ(report.clean_files, (std::vector<std::filesystem::path>{"c.py", "0.py"}));
  EXPECT_EQ(report.files_scanned, 5u);
  EXPECT_EQ(report.files_with_findings, 3u);
  EXPECT_EQ(report.total_findings, 7u);
}

TEST(FormatOverviewText, CleanScan) {
  const ScanResult scan{
      .findings = {}, .files = {"1.py", "2.py", "3.py", "4.py", "5.py"}, .files_scanned = 5};
  EXPECT_EQ(format_overview_text(build_overview(scan), false),
            "Overview: 5 files, 0 findings in 0 files\n"
            "\n"
            "5 clean files not shown.\n");
}

TEST(FormatOverviewText, EmptyScanIsTheHeaderAlone) {
  EXPECT_EQ(format_overview_text(build_overview(ScanResult{}), true),
            "Overview: 0 files, 0 findings in 0 files\n");
}

TEST(FormatOverviewText, BlocksPaddedPerFile) {
  const ScanResult scan{.findings = {finding("tests/test_a.py", "QV007", 9, 5, "first"),
                                     finding("tests/test_a.py", "QV999", 12, 13, "second"),
                                     finding("tests/test_b.py", "QV007", 1, 1, "only")},
                        .files = {"tests/test_a.py", "tests/test_b.py", "tests/test_c.py"},
                        .files_scanned = 3};
  // The widest position in the first file, 12:13, has five characters, so 9:5 is padded to five
  // before the two-space gap. The second file is measured by itself and needs no padding. QV999 is
  // labelled unknown where QV007 gets its name.
  EXPECT_EQ(format_overview_text(build_overview(scan), false),
            "Overview: 3 files, 3 findings in 2 files\n"
            "\n"
            "tests/test_a.py  2 findings\n"
            "  \u25CF 9:5    QV007 empty-test  first\n"
            "  \u25CF 12:13  QV999 unknown     second\n"
            "\n"
            "tests/test_b.py  1 finding\n"
            "  \u25CF 1:1  QV007 empty-test  only\n"
            "\n"
            "1 clean files not shown.\n" +
                testing::kTriageHint);
}

TEST(FormatOverviewText, FindingsInEveryFileEndWithTheHint) {
  // The byte FF is not valid UTF-8, so the text form spells it out as a visible escape. With no
  // clean file left, the line that counts them is dropped.
  const ScanResult scan{.findings = {finding("x/test_\xFF.py", "QV007", 1, 1, "m")},
                        .files = {"x/test_\xFF.py"},
                        .files_scanned = 1};
  EXPECT_EQ(format_overview_text(build_overview(scan), false),
            "Overview: 1 files, 1 findings in 1 files\n"
            "\n"
            "x/test_\\xff.py  1 finding\n"
            "  \u25CF 1:1  QV007 empty-test  m\n" +
                testing::kTriageHint);
}

TEST(FormatOverviewText, ColourWrapsOnlyTheMarker) {
  const ScanResult scan{.findings = {finding("t.py", "QV007", 1, 1, "warned"),
                                     finding("t.py", "QV007", 2, 1, "failed", Severity::Error)},
                        .files = {"t.py"},
                        .files_scanned = 1};
  const OverviewReport report = build_overview(scan);
  const std::string plain = format_overview_text(report, false);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  // Code 33 is yellow for the warning and 31 red for the error; 0 resets right after the marker,
  // so position and message stay uncoloured.
  EXPECT_EQ(format_overview_text(report, true),
            "Overview: 1 files, 2 findings in 1 files\n"
            "\n"
            "t.py  2 findings\n"
            "  \x1b[33m\u25CF\x1b[0m 1:1  QV007 empty-test  warned\n"
            "  \x1b[31m\u25CF\x1b[0m 2:1  QV007 empty-test  failed\n" +
                testing::kTriageHint);
}

TEST(FormatOverviewJson, FilesFindingsAndCleanFiles) {
  // Quotes in a message need a backslash in JSON, while the dash is valid UTF-8 and passes through
  // unchanged.
  const ScanResult scan{
      .findings = {finding("tests/test_a.py", "QV007", 3, 1, "say \"x\"", Severity::Error),
                   finding("tests/test_a.py", "QV999", 4, 2, "dash \xE2\x80\x94")},
      .files = {"tests/test_a.py", "tests/test_\xFF.py"},
      .files_scanned = 2};
  EXPECT_EQ(format_overview_json(build_overview(scan)),
            "{\n"
            "  \"summary\": {\n"
            "    \"files_scanned\": 2,\n"
            "    \"files_with_findings\": 1,\n"
            "    \"total_findings\": 2\n"
            "  },\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"tests/test_a.py\",\n"
            "      \"finding_count\": 2,\n"
            "      \"findings\": [\n"
            "        {\n"
            "          \"code\": \"QV007\",\n"
            "          \"line\": 3,\n"
            "          \"column\": 1,\n"
            "          \"severity\": \"error\",\n"
            "          \"message\": \"say \\\"x\\\"\"\n"
            "        },\n"
            "        {\n"
            "          \"code\": \"QV999\",\n"
            "          \"line\": 4,\n"
            "          \"column\": 2,\n"
            "          \"severity\": \"warning\",\n"
            "          \"message\": \"dash \xE2\x80\x94\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"clean_files\": [\n"
            "    \"tests/test_%FF.py\"\n"
            "  ]\n"
            "}\n");
}

TEST(FormatOverviewJson, NamesThatAreNotUtf8AreEscapedAndMarked) {
  // Once a name has to be escaped, its own percent sign becomes %25, so that it cannot be mistaken
  // for the start of an escaped byte. The second name is valid UTF-8 and keeps its percent sign;
  // in a file entry, path_escaped tells a reader that the path needs decoding.
  const ScanResult scan{.findings = {finding("x/test_%\xFF.py", "QV007", 1, 1, "m")},
                        .files = {"x/test_%\xFF.py", "x/test_%.py"},
                        .files_scanned = 2};
  const std::string json = format_overview_json(build_overview(scan));
  EXPECT_NE(json.find("      \"path\": \"x/test_%25%FF.py\",\n"
                      "      \"path_escaped\": true,\n"
                      "      \"finding_count\": 1,\n"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("    \"x/test_%.py\"\n"), std::string::npos) << json;
}

TEST(FormatOverviewJson, NothingFoundAndNothingClean) {
  // Both list keys remain when there is nothing to list, each with [] on one line.
  EXPECT_EQ(format_overview_json(build_overview(ScanResult{})),
            "{\n"
            "  \"summary\": {\n"
            "    \"files_scanned\": 0,\n"
            "    \"files_with_findings\": 0,\n"
            "    \"total_findings\": 0\n"
            "  },\n"
            "  \"files\": [],\n"
            "  \"clean_files\": []\n"
            "}\n");
}

TEST(ColourWanted, OnlyWithoutNoColorAndOnATerminal) {
  struct Case {
    // nullptr means unset and counts like an empty value; "0" turns colour off just as "1" does.
    const char* no_color;
    bool terminal;
    bool wanted;
  };
  const Case cases[] = {
      {nullptr, true, true}, {"", true, true},        {"1", true, false},
      {"0", true, false},    {nullptr, false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    // Streaming a null char pointer is undefined, so the message spells out the unset case.
    EXPECT_EQ(colour_wanted(c.no_color, c.terminal), c.wanted)
        << (c.no_color ? c.no_color : "(unset)") << ' ' << c.terminal;
  }
}

}  // namespace
}  // namespace quorvel

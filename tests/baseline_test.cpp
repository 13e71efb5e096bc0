/*
 * Checks what happens to a baseline around its reading: building it from findings, writing it as
 * JSON, letting it absorb findings and summing up the result. build_baseline turns findings into
 * counted entries relative to a base directory, and apply_baseline spends those counts to remove
 * matching findings from the vector it is given. Finding paths are relative to the current
 * directory but entry paths to the baseline's dir, so the tests that resolve paths set up both.
 * The tally that apply_baseline returns has the fields that baseline_summary puts into words.
 */
#include "filters/baseline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/findings.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using testing::finding;
using testing::ScopedCurrentDirectory;
using testing::TempTree;
using Entries = std::vector<BaselineEntry>;

// Gives the canonical form of an existing directory and throws if dir is missing. Finding paths
// are resolved through links, so the base must be as well, or a temporary directory reached by a
// link would not match them.
std::filesystem::path resolved(const std::filesystem::path& dir) {
  return std::filesystem::canonical(dir);
}

TEST(BuildBaseline, CountsEachPathCodeAndMessageAndOrdersEntriesByReportOrder) {
  const TempTree tree;
  tree.write("tests/test_a.py");
  tree.write("tests/test_b.py");
  const ScopedCurrentDirectory cwd(tree.root());
  // Two spellings of tests/test_a.py and one absolute path, none in report order.
  const std::vector<Finding> findings = {
      finding(tree.path("tests/test_b.py"), "QV002", 9, 5, "sleep"),
      finding("./tests/test_a.py", "QV003", 7, 1, "no assertion"),
      finding("tests/test_a.py", "QV003", 2, 1, "no assertion"),
      finding("tests//test_a.py", "QV002", 4, 5, "sleep"),
      finding("tests/test_a.py", "QV007", 2, 1, "empty"),
      finding("tests/test_a.py", "QV002", 4, 9, "other sleep"),
  };
  EXPECT_EQ(build_baseline(findings, resolved(tree.root())).entries,
            (Entries{{"tests/test_a.py", "QV003", "no assertion", 2},
                     {"tests/test_a.py", "QV007", "empty", 1},
                     {"tests/test_a.py", "QV002", "sleep", 1},
                     {"tests/test_a.py", "QV002", "other sleep", 1},
                     {"tests/test_b.py", "QV002", "sleep", 1}}));
}

TEST(BuildBaseline, PathsAreResolvedThroughLinksAndRelativeToTheBase) {
  const TempTree tree;
  tree.write("proj/real/test_a.py");
  tree.write("other/test_c.py");
  tree.symlink("real", "proj/link");
  const ScopedCurrentDirectory cwd(tree.path("proj"));
  // The first two paths lead to one file, real/test_a.py, and so share an entry with count 2. The
  // third lies outside the base and is written with a leading .. instead of as an absolute path.
  const std::vector<Finding> findings = {
      finding("link/test_a.py", "QV003", 1, 1),
      finding("real/../real/test_a.py", "QV003", 1, 1),
      finding("../other/test_c.py", "QV003", 1, 1),
  };
  // The message "smell" is supplied by the finding helper, since the calls above pass none.
  EXPECT_EQ(build_baseline(findings, resolved(tree.path("proj"))).entries,
            (Entries{{"../other/test_c.py", "QV003", "smell", 1},
                     {"real/test_a.py", "QV003", "smell", 2}}));
}

TEST(FormatBaseline, WritesVersionAndEntriesPrettyPrinted) {
  Baseline baseline;
  // Without entries the array is still written, as [] on one line.
  EXPECT_EQ(format_baseline(baseline), "{\n  \"version\": 2,\n  \"entries\": []\n}\n");
  baseline.entries = {
      {"tests/test_a.py", "QV005", "hard-coded path \"/etc\"", 3, "TestPaths.test_etc"}};
  // Pins the exact bytes, including key order, two-space indent and final newline. A path in UTF-8
  // gets no path_escaped key.
  EXPECT_EQ(format_baseline(baseline),
            "{\n"
            "  \"version\": 2,\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"path\": \"tests/test_a.py\",\n"
            "      \"test\": \"TestPaths.test_etc\",\n"
            "      \"code\": \"QV005\",\n"
            "      \"message\": \"hard-coded path \\\"/etc\\\"\",\n"
            "      \"count\": 3\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

// A name that is not UTF-8 is written escaped and marked, so that each name keeps its own
// spelling: "%" and the bytes outside UTF-8 as "%XX", everything else as it is.
TEST(FormatBaseline, EscapesAndMarksPathsThatAreNotUtf8) {
  Baseline baseline;
  // Both names contain the plain characters %41. In the first, the byte 0xe9 forces escaping, so
  // its % becomes %25, and %2541 decodes back to %41 and not to A. The second is valid UTF-8 and
  // keeps %41; the absent mark tells a reader to leave it alone.
  baseline.entries = {{"tests/t\xe9st_%41.py", "QV003", "m", 1},
                      {"tests/tést_%41.py", "QV003", "m", 1}};
  EXPECT_EQ(format_baseline(baseline),
            "{\n"
            "  \"version\": 2,\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"path\": \"tests/t%E9st_%2541.py\",\n"
            "      \"path_escaped\": true,\n"
            "      \"test\": \"\",\n"
            "      \"code\": \"QV003\",\n"
            "      \"message\": \"m\",\n"
            "      \"count\": 1\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"tests/tést_%41.py\",\n"
            "      \"test\": \"\",\n"
            "      \"code\": \"QV003\",\n"
            "      \"message\": \"m\",\n"
            "      \"count\": 1\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

// A baseline whose paths are relative to the root of `tree`.
Baseline baseline_at(const TempTree& tree, Entries entries) {
  return Baseline{std::move(entries), resolved(tree.root())};
}

TEST(ApplyBaseline, EachCountAbsorbsOneFindingInReportOrder) {
  const TempTree tree;
  const ScopedCurrentDirectory cwd(tree.root());
  tree.write("tests/test_a.py");
  const Baseline baseline = baseline_at(
      tree, {{"tests/test_a.py", "QV003", "none", 2}, {"tests/test_a.py", "QV002", "sleep", 1}});
  std::vector<Finding> findings = {
      finding("tests/test_a.py", "QV003", 1, 1, "none"),
      finding("tests/test_a.py", "QV002", 2, 5, "sleep"),
      finding("tests/test_a.py", "QV003", 4, 1, "none"),
      finding("tests/test_a.py", "QV004", 5, 5, "none"),
      finding("tests/test_a.py", "QV003", 7, 1, "none"),
      finding("tests/test_a.py", "QV002", 8, 5, "sleep"),
      finding("tests/test_a.py", "QV002", 9, 5, "sleep longer"),
  };
  const BaselineTally tally = apply_baseline(baseline, findings, {});
  EXPECT_EQ(findings,
            (std::vector<Finding>{finding("tests/test_a.py", "QV004", 5, 5, "none"),
                                  finding("tests/test_a.py", "QV003", 7, 1, "none"),
                                  finding("tests/test_a.py", "QV002", 8, 5, "sleep"),
                                  finding("tests/test_a.py", "QV002", 9, 5, "sleep longer")}));
  // Two QV003 and one QV002 were absorbed. Each entry took at least one finding, so none is
  // unmatched.
  EXPECT_EQ(tally.absorbed, 3u);
  EXPECT_EQ(tally.unmatched_entries, 0u);
}

TEST(ApplyBaseline, MatchesFromASubdirectoryAndEntriesWrittenAbsolute) {
  const TempTree tree;
  tree.write("tests/test_a.py");
  tree.write("tests/test_b.py");
  // The baseline belongs to the root, one level up, so test_a.py has to be resolved to
  // tests/test_a.py before it can match.
  const ScopedCurrentDirectory cwd(tree.path("tests"));
  const std::string absolute = (resolved(tree.root()) / "tests/test_b.py").string();
  const Baseline baseline =
      baseline_at(tree, {{"tests/test_a.py", "QV003", "none", 1}, {absolute, "QV003", "none", 1}});
  // The last two name one file, whose entry has a count of 1. The earlier finding takes it, and
  // the survivor keeps its own spelling, ./test_b.py.
  std::vector<Finding> findings = {finding("test_a.py", "QV003", 1, 1, "none"),
                                   finding(tree.path("tests/test_b.py"), "QV003", 1, 1, "none"),
                                   finding("./test_b.py", "QV003", 3, 1, "none")};
  const BaselineTally tally = apply_baseline(baseline, findings, {});
  EXPECT_EQ(findings, (std::vector<Finding>{finding("./test_b.py", "QV003", 3, 1, "none")}));
  EXPECT_EQ(tally.absorbed, 2u);
}

// An entry without a match is counted as stale only if its file was linted in this run or no
// longer exists. test_not_linted.py exists but is not among the linted files, so its entry may
// still be valid and is left out.
TEST(ApplyBaseline, CountsStaleEntriesOfLintedAndVanishedFilesOnly) {
  const TempTree tree;
  const ScopedCurrentDirectory cwd(tree.root());
  tree.write("test_linted.py");
  tree.write("test_not_linted.py");
  // The tally counts entries and not their counts: QV003 with count 2 adds one, and the repeated
  // entry for test_renamed.py adds two.
  const Baseline baseline = baseline_at(tree, {
                                                  {"test_linted.py", "QV001", "used", 1},
                                                  {"test_linted.py", "QV002", "fixed", 1},
                                                  {"test_linted.py", "QV003", "fixed too", 2},
                                                  {"test_not_linted.py", "QV002", "unseen", 1},
                                                  {"test_renamed.py", "QV002", "gone", 1},
                                                  {"test_renamed.py", "QV002", "gone", 1},
                                              });
  std::vector<Finding> findings = {finding("test_linted.py", "QV001", 1, 1, "used")};
  const std::vector<std::filesystem::path> linted = {"test_linted.py"};
  const BaselineTally tally = apply_baseline(baseline, findings, linted);
  EXPECT_TRUE(findings.empty());
  EXPECT_EQ(tally.absorbed, 1u);
  // The two entries of the linted file that found nothing, and both of the vanished file.
  EXPECT_EQ(tally.unmatched_entries, 4u);
}

// Two entries with the same key and a count of 1 absorb two findings, so one of three is left.
// test_a.py is never created in the tree, so matching also works for a path with no file behind
// it.
TEST(ApplyBaseline, DuplicateEntriesAddTheirCounts) {
  const TempTree tree;
  const ScopedCurrentDirectory cwd(tree.root());
  const Baseline baseline =
      baseline_at(tree, {{"test_a.py", "QV003", "none", 1}, {"test_a.py", "QV003", "none", 1}});
  std::vector<Finding> findings(3, finding("test_a.py", "QV003", 1, 1, "none"));
  EXPECT_EQ(apply_baseline(baseline, findings, {}).absorbed, 2u);
  EXPECT_EQ(findings.size(), 1u);
}

// The plural is used for 1 as well, and the advice to write a fresh baseline appears only when
// some entry matched nothing.
TEST(BaselineSummary, SaysWhatWasAbsorbedAndWhenToRegenerate) {
  EXPECT_EQ(baseline_summary({.absorbed = 12, .unmatched_entries = 0}),
            "Baseline: 12 findings absorbed, 0 entries matched nothing.\n");
  EXPECT_EQ(baseline_summary({.absorbed = 1, .unmatched_entries = 3}),
            "Baseline: 1 findings absorbed, 3 entries matched nothing; `quorvel baseline` writes "
            "a fresh one.\n");
}

}  // namespace
}  // namespace quorvel

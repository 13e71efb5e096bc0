/*
 * Checks the manifest of changed lines from parsing to filtering. parse_manifest_text and
 * parse_manifest yield ChangedLines or an error, and describe turns either into text, so one table
 * covers both outcomes. keeps then decides about a single finding, and filter_findings applies a
 * manifest to the findings of a scan. A manifest narrows only the files it names: findings in
 * other files are kept, and an empty manifest drops nothing. Paths are compared in normal form, so
 * different spellings of one relative path agree.
 */
#include "filters/changed_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "engine/lint.h"
#include "filters/filters.h"
#include "support/scan_under.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace quorvel {
namespace {

using testing::kFourAssertionFreeTests;

// The manifest as "path:start-end,..." lines in file order, or "error: " and the message.
std::string describe(const Result<ChangedLines>& manifest) {
  if (!manifest) return "error: " + manifest.error().text();
  std::string shown;
  // Paths come in the order of their first mention, and their selections are looked up by name. at
  // throws if a listed path has no selection.
  for (const std::filesystem::path& path : manifest_files(*manifest)) {
    const LineSelection& selection = manifest->selections.at(path.native());
    shown += path.native();
    std::string separator = ":";
    for (const LineRange& range : selection.ranges) {
      shown += separator + std::to_string(range.start) + "-" + std::to_string(range.end);
      separator = ",";
    }
    // Marks a selection that is neither a whole file nor any range. No case expects this text, so
    // such a state fails the comparison.
    if (!selection.whole_file && selection.ranges.empty()) shown += ":<nothing>";
    shown += "\n";
  }
  return shown;
}

struct ManifestCase {
  std::string text;
  std::string expected;
};

// A path ends at the last colon, so a:b.py:1-2 names a:b.py. A range is split at its first dash:
// -3-5 has an empty start and 3--5 has the end -5. Lines and range segments are trimmed, but not
// the space before the colon or beside the dash. Blank and comment lines still count when an error
// names its line, and a single bad line turns the whole result into an error.
TEST(ParseManifest, ReadsEntriesAndReportsTheFirstBadLine) {
  const std::vector<ManifestCase> cases = {
      {"tests/test_a.py:10-12,20-20\n", "tests/test_a.py:10-12,20-20\n"},
      {"tests/test_a.py\n", "tests/test_a.py\n"},
      {"", ""},
      {"\n  \n# just a comment\n", ""},
      {"tests/test_a.py:10", "error: manifest line 1: range 10 missing '-' separator"},
      {"tests/test_a.py:0-3",
       "error: manifest line 1: range 0-3 contains 0 (line numbers are 1-indexed)"},
      {"tests/test_a.py:3-0",
       "error: manifest line 1: range 3-0 contains 0 (line numbers are 1-indexed)"},
      {"tests/test_a.py:5-3", "error: manifest line 1: range 5-3 has start > end"},
      {"tests/test_a.py:a-2", "error: manifest line 1: range start a is not an integer"},
      {"tests/test_a.py:2-b", "error: manifest line 1: range end b is not an integer"},
      {"tests/test_a.py:-3-5", "error: manifest line 1: range start  is not an integer"},
      {"tests/test_a.py:3--5", "error: manifest line 1: range end -5 is not an integer"},
      {"tests/test_a.py:+-5", "error: manifest line 1: range start + is not an integer"},
      {"tests/test_a.py:1-4294967296",
       "error: manifest line 1: range end 4294967296 is not an integer"},
      {"tests/test_a.py:1-4294967295", "tests/test_a.py:1-4294967295\n"},
      {"tests/test_a.py:", "error: manifest line 1: empty range after ':'"},
      {":", "error: manifest line 1: empty range after ':'"},
      {":1-2", "error: manifest line 1: empty path"},
      {"tests/test_a.py:1-2,", "error: manifest line 1: empty range segment"},
      {"tests/test_a.py:1-2, ,3-4", "error: manifest line 1: empty range segment"},
      {"tests/test_a.py: 1-2 , 4-5 ", "tests/test_a.py:1-2,4-5\n"},
      {"tests/test_a.py:3 - 5", "error: manifest line 1: range start 3  is not an integer"},
      {"tests/test_a.py:+3-+5", "tests/test_a.py:3-5\n"},
      {"tests/test_a.py:007-010", "tests/test_a.py:7-10\n"},
      {"\n# header\n\ntests/test_a.py:1-2,\n", "error: manifest line 4: empty range segment"},
      {"a.py:1-2\nb.py:x-1\nc.py:1-", "error: manifest line 2: range start x is not an integer"},
      {"  \ttests/test_a.py:1-2 \r\n", "tests/test_a.py:1-2\n"},
      {"\xC2\xA0tests/test_a.py:1-2\xE2\x80\x83\n", "tests/test_a.py:1-2\n"},
      {"a.py:1-2\nb\xFF.py:1-2\n", "error: reading manifest: line 2 is not valid UTF-8"},
      {"a:b.py:1-2", "a:b.py:1-2\n"},
      {"a.py :1-2", "a.py :1-2\n"},
      {"a.py:3-5,6-8", "a.py:3-8\n"},
      {"a.py:3-5,7-8", "a.py:3-5,7-8\n"},
      {"a.py:5-6,1-2,2-3", "a.py:1-3,5-6\n"},
      {"a.py:1-2\nb.py:4-4\na.py:10-11", "a.py:1-2,10-11\nb.py:4-4\n"},
      {"a.py:1-2\na.py\na.py:5-6", "a.py\n"},
      {"a.py\na.py:5-6", "a.py\n"},
      {"./tests//test_a.py/:3-4\ntests/./test_a.py:9-9", "tests/test_a.py:3-4,9-9\n"},
      {"/abs/./x.py:1-1\n../up/x.py\n", "/abs/x.py:1-1\n../up/x.py\n"},
  };
  for (const ManifestCase& c : cases) {
    // The text is printed on failure because the cases share this one source line.
    EXPECT_EQ(describe(parse_manifest_text(c.text)), c.expected) << c.text;
  }
}

struct KeepCase {
  std::string manifest;
  std::string path;
  std::uint32_t line;
  bool kept;
};

TEST(Keeps, SelectsFindingsByFileAndLine) {
  const std::string ranges = "tests/test_a.py:10-12,20-20";
  const std::vector<KeepCase> cases = {
      {ranges, "tests/test_a.py", 9, false},
      {ranges, "tests/test_a.py", 10, true},
      {ranges, "tests/test_a.py", 12, true},
      {ranges, "tests/test_a.py", 13, false},
      {ranges, "tests/test_a.py", 20, true},
      {ranges, "tests/test_a.py", 21, false},
      {ranges, "tests/test_b.py", 1, true},
      {ranges, "./tests//test_a.py", 13, false},
      {ranges, "/tests/test_a.py", 13, true},
      {"tests/test_a.py", "tests/test_a.py", 99, true},
      {"", "tests/test_a.py", 99, true},
      {"./tests/test_a.py:3-4", "tests/test_a.py", 3, true},
      {"./tests/test_a.py:3-4", "tests/test_a.py", 5, false},
      {"a.py:1-2\na.py:8-9", "a.py", 8, true},
      {"a.py:1-2\na.py:8-9", "a.py", 5, false},
      {"a.py:1-2\na.py", "a.py", 5, true},
  };
  for (const KeepCase& c : cases) {
    const Result<ChangedLines> manifest = parse_manifest_text(c.manifest);
    ASSERT_TRUE(manifest) << c.manifest;
    const Finding finding{"m", c.path, "QV001", c.line, 1, Severity::Warning};
    EXPECT_EQ(keeps(*manifest, finding), c.kept) << c.manifest << " / " << c.path << ":" << c.line;
  }
}

TEST(Keeps, FindsTheLineAmongManyDisjointRanges) {
  std::string manifest = "a.py:";
  // The odd lines from 1 to 199 give 100 ranges of one line, with a free line between neighbours
  // so that they are not joined.
  for (int line = 1; line < 200; line += 2)
    manifest += std::to_string(line) + "-" + std::to_string(line) + ",";
  // Also follows up the last comma, which would otherwise leave an empty segment and make the
  // manifest an error.
  manifest += "300-400";
  const Result<ChangedLines> parsed = parse_manifest_text(manifest);
  ASSERT_TRUE(parsed);
  // Tries each line, gaps included, and one line past the last range.
  for (std::uint32_t line = 1; line <= 401; ++line) {
    const bool selected = (line < 200 && line % 2 == 1) || (line >= 300 && line <= 400);
    EXPECT_EQ(keeps(*parsed, Finding{"m", "a.py", "QV001", line, 1, Severity::Warning}), selected)
        << line;
  }
}

using testing::TempTree;

TEST(ParseManifest, ReadsANamedFile) {
  const TempTree dir;
  const std::filesystem::path file = dir.write("manifest", "# changes\ntests/test_a.py:1-2\n");
  EXPECT_EQ(describe(parse_manifest(file.string())), "tests/test_a.py:1-2\n");
  EXPECT_EQ(describe(parse_manifest((dir.root() / "missing").string())),
            "error: reading manifest: No such file or directory");
  // On Linux a directory can be opened for reading and fail only when it is read, so this differs
  // from the missing file.
  EXPECT_EQ(describe(parse_manifest(dir.root().string())),
            "error: reading manifest: Is a directory");
}

// Only the path of a line is bounded: a file with many changes gives a long line of ranges.
TEST(ParseManifest, ReadsALineOfManyRanges) {
  const TempTree dir;
  std::string line = "tests/test_a.py:";
  // The ranges are 1-2, 5-6 and so on up to 39997-39998. Two free lines between them keep the
  // 10,000 ranges separate.
  for (int start = 1; start < 40'000; start += 4) {
    line += std::to_string(start) + "-" + std::to_string(start + 1) + ",";
  }
  line += "50000-50000\n";
  // Makes sure the line really is longer than 64 KiB, or the test would not show what it is meant
  // to.
  ASSERT_GT(line.size(), 64u * 1024);
  const Result<ChangedLines> manifest = parse_manifest(dir.write("manifest", line).string());
  ASSERT_TRUE(manifest) << manifest.error().text();
  // 39998 ends the last short range and 39999 is the first line after it, so a line cut short or
  // an end off by one is noticed.
  const Finding kept{"m", "tests/test_a.py", "QV001", 39'998, 1, Severity::Warning};
  const Finding dropped{"m", "tests/test_a.py", "QV001", 39'999, 1, Severity::Warning};
  EXPECT_TRUE(keeps(*manifest, kept));
  EXPECT_FALSE(keeps(*manifest, dropped));
}

// Replaces standard input with a file for the lifetime of the object.
class StdinFrom {
 public:
  // saved_ is set before the body runs, so it still refers to the original input when descriptor 0
  // is replaced.
  explicit StdinFrom(const std::filesystem::path& file) : saved_(::dup(STDIN_FILENO)) {
    // After dup2, descriptor 0 refers to the file on its own, so the extra descriptor can be
    // closed at once.
    const int fd = ::open(file.c_str(), O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  // Puts the original input back on descriptor 0 before the saved copy is closed, so later tests
  // are not left with the file.
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(ParseManifest, ReadsStandardInputForDash) {
  const TempTree dir;
  const std::filesystem::path input = dir.write("stdin", "a.py:1-3\n");
  // The object needs a name: an unnamed one would restore the input at the end of this statement.
  const StdinFrom redirect(input);
  EXPECT_EQ(describe(parse_manifest("-")), "a.py:1-3\n");
}

// Scans the targets under dir, filters the findings and gives each as path:line relative to dir. A
// null manifest means no selection by lines.
std::vector<std::string> scanned(const TempTree& dir, const std::vector<std::string>& targets,
                                 const ChangedLines* manifest) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& target : targets) paths.push_back(dir.root() / target);
  Result<ScanResult> result = testing::scan_under(paths, default_config());
  EXPECT_TRUE(result);
  std::vector<std::string> shown;
  // EXPECT_TRUE does not end the function, so a failed scan has to return before the result is
  // used.
  if (!result) return shown;
  filter_findings(result->findings, result->files, manifest, nullptr);
  for (const Finding& finding : result->findings) {
    shown.push_back(std::filesystem::relative(finding.path, dir.root()).string() + ":" +
                    std::to_string(finding.line));
  }
  return shown;
}

TEST(FilterFindings, KeepsTheSortedFindingsOfTheManifestsLines) {
  const TempTree dir;
  // These two names show that paths sort by component and not as plain strings: a comes before
  // a-b.py, although the character - is smaller than /.
  dir.write("a-b.py", kFourAssertionFreeTests);
  dir.write("a/b.py", kFourAssertionFreeTests);
  dir.write("c.py",
            "def test_x():  # quorvel: ignore\n    setup()\n\ndef test_y():\n    setup()\n");
  const std::string root = dir.root().string();
  // The paths start with the root of the tree because the targets do, and the two have to match.
  // The ./ and // in the second are removed by normalising.
  const Result<ChangedLines> manifest =
      parse_manifest_text(root + "/a-b.py:4-7\n" + root + "/./a//b.py:1-1,9-12\n");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(scanned(dir, {"a-b.py", "c.py", "a/b.py"}, &*manifest),
            (std::vector<std::string>{"a/b.py:1", "a/b.py:10", "a-b.py:4", "a-b.py:7", "c.py:4"}));
  // c.py is passed first, yet its finding comes last, so the order does not depend on that of the
  // targets.
  EXPECT_EQ(scanned(dir, {"c.py", "a/b.py"}, nullptr),
            (std::vector<std::string>{"a/b.py:1", "a/b.py:4", "a/b.py:7", "a/b.py:10", "c.py:4"}));
}

TEST(Scan, EmptyManifestKeepsEveryFinding) {
  const TempTree dir;
  dir.write("a.py", kFourAssertionFreeTests);
  // A manifest that exists but is empty has the same effect here as the null pointer above.
  const Result<ChangedLines> manifest = parse_manifest_text("");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(scanned(dir, {"a.py"}, &*manifest),
            (std::vector<std::string>{"a.py:1", "a.py:4", "a.py:7", "a.py:10"}));
}

}  // namespace
}  // namespace quorvel

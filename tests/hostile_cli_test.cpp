// Whole-program runs against trees and outputs that a commit hook or a CI gate can meet:
// special files, loops, unreadable directories, huge path lists and outputs that fail.
// Every run has a deadline, so that a regression that blocks fails instead of hanging.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/run_quorvel.h"
#include "support/sanitizers.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace quorvel {
namespace {

using testing::run_quorvel;
using testing::RunOptions;

const std::string kEmptyTest = "def test_x():\n    pass\n";
const std::vector<std::string> kFindingsOfA = {"test_a.py:1:1: QV003", "test_a.py:1:1: QV007"};
constexpr int kDeadline = 60;

RunOptions in(const testing::TempTree& tree) {
  return RunOptions{.cwd = tree.root(), .timeout_seconds = kDeadline};
}

// "path:line:col: CODE" of each finding line of a text report.
std::vector<std::string> finding_lines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = report.substr(start, end - start);
    const std::size_t code = line.find(": QV");
    if (code != std::string::npos) lines.push_back(line.substr(0, line.find(' ', code + 2)));
  }
  return lines;
}

// Two names that differ only in bytes that are not UTF-8 stay two names in every format: the
// terminal formats show the bytes escaped, the JSON ones carry them percent-escaped (marked
// where the format has room), and GitLab's fingerprints come from the bytes themselves.
TEST(HostileTree, NamesThatAreNotUtf8StayDistinctInEveryFormat) {
  const testing::TempTree tree;
  tree.write("tests/test_bad\xFF.py", kEmptyTest);
  tree.write("tests/test_bad\xFE.py", kEmptyTest);
  const auto check = [&](const std::string& format) {
    const testing::Run run = run_quorvel({"check", "--format", format, "tests"}, in(tree));
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1) << format << run.err;
    EXPECT_EQ(run.err, "") << format;
    return run.out;
  };
  const auto json = [&](const std::string& format) {
    const std::string out = check(format);
    EXPECT_TRUE(nlohmann::json::accept(out)) << format;
    return nlohmann::json::parse(out, nullptr, false);
  };
  const std::set<std::string> escaped = {"test_bad%FE.py", "test_bad%FF.py"};

  EXPECT_EQ(
      finding_lines(check("text")),
      (std::vector<std::string>{"test_bad\\xfe.py:1:1: QV003", "test_bad\\xfe.py:1:1: QV007",
                                "test_bad\\xff.py:1:1: QV003", "test_bad\\xff.py:1:1: QV007"}));
  const std::string github = check("github");
  for (const char* name : {"file=test_bad\\xfe.py,", "file=test_bad\\xff.py,"}) {
    EXPECT_NE(github.find(name), std::string::npos) << github;
  }

  std::set<std::string> files;
  for (const nlohmann::json& finding : json("json")) {
    files.insert(finding["file"].get<std::string>());
    EXPECT_EQ(finding["file_escaped"], true);
  }
  EXPECT_EQ(files, escaped);

  std::set<std::string> uris;
  const nlohmann::json sarif = json("sarif");
  for (const nlohmann::json& result : sarif["runs"][0]["results"]) {
    uris.insert(result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]);
  }
  EXPECT_EQ(uris, escaped);

  const auto fingerprints = [&] {
    std::map<std::string, std::set<std::string>> by_path;
    for (const nlohmann::json& issue : json("gitlab")) {
      by_path[issue["location"]["path"].get<std::string>()].insert(issue["fingerprint"]);
    }
    return by_path;
  };
  const std::map<std::string, std::set<std::string>> both = fingerprints();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both.begin()->first, *escaped.begin());
  std::set<std::string> all;
  for (const auto& [path, prints] : both) all.insert(prints.begin(), prints.end());
  EXPECT_EQ(all.size(), 4u) << "fingerprints are unique";
  EXPECT_EQ(fingerprints(), both) << "fingerprints are stable";
  std::filesystem::remove(tree.path("tests/test_bad\xFE.py"));
  EXPECT_EQ(fingerprints().at("test_bad%FF.py"), both.at("test_bad%FF.py"))
      << "a file's fingerprints do not depend on the other file";
}

// FIFOs, devices and links to devices are never opened, whether walked or named; named, each
// is reported as not linted, and the run could not check all it was asked to.
TEST(HostileTree, SpecialFilesAreNeverOpened) {
  const testing::TempTree tree;
  tree.write("tests/test_a.py", kEmptyTest);
  ASSERT_EQ(::mkfifo(tree.path("tests/test_fifo.py").c_str(), 0666), 0);
  tree.symlink("/dev/zero", "tests/test_zero.py");
  std::vector<std::string> named = {"tests", "tests/test_fifo.py", "tests/test_zero.py"};
  // Only root may create device nodes; the link to /dev/zero stands in for one otherwise.
  if (::mknod(tree.path("tests/test_device.py").c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0) {
    named.push_back("tests/test_device.py");
  }
  const testing::Run walked = run_quorvel({"check", "tests"}, in(tree));
  ASSERT_FALSE(walked.timed_out);
  EXPECT_EQ(walked.status, 1) << walked.err;
  EXPECT_EQ(finding_lines(walked.out), kFindingsOfA);

  std::vector<std::string> args = {"check"};
  args.insert(args.end(), named.begin(), named.end());
  const testing::Run named_run = run_quorvel(args, in(tree));
  ASSERT_FALSE(named_run.timed_out);
  EXPECT_EQ(named_run.status, 2) << named_run.err;
  EXPECT_EQ(finding_lines(named_run.out), kFindingsOfA);
  EXPECT_NE(named_run.out.find("in 1 files"), std::string::npos) << named_run.out;
  std::string err;
  for (std::size_t i = 1; i < named.size(); ++i) {
    err += "quorvel: warning: not linted: " + named[i] + ": not a regular file or a directory\n";
  }
  EXPECT_EQ(named_run.err, err);
}

TEST(HostileTree, SymbolicLinkLoopsEndTheRun) {
  const testing::TempTree tree;
  tree.write("tests/test_a.py", kEmptyTest);
  tree.symlink("loop_b.py", "tests/loop_a.py");
  tree.symlink("loop_a.py", "tests/loop_b.py");
  tree.symlink(".", "tests/self");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  for (const Case& c :
       {Case{{"check", "tests"}, 1, ""},
        Case{{"check", "tests", "tests/loop_a.py", "tests/self/self/self/test_a.py"},
             2,
             "quorvel: warning: not linted: tests/loop_a.py: Too many levels of symbolic "
             "links\n"}}) {
    const testing::Run run = run_quorvel(c.args, in(tree));
    ASSERT_FALSE(run.timed_out) << c.args.back();
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(finding_lines(run.out).empty()) << run.out;
  }
}

TEST(HostileTree, UnreadableDirectoryIsAFatalError) {
  const testing::TempTree tree;
  tree.write("tests/test_a.py", kEmptyTest);
  tree.write("tests/locked/test_b.py", kEmptyTest);
  // As root every directory is readable, so the program runs as nobody, which needs to
  // reach the tree.
  std::filesystem::permissions(tree.root(), std::filesystem::perms::all);
  std::filesystem::permissions(tree.path("tests/locked"), std::filesystem::perms::none);
  RunOptions options = in(tree);
  options.unprivileged = true;
  const testing::Run run = run_quorvel({"check", "tests"}, options);
  ASSERT_FALSE(run.timed_out);
  if (run.status == 127 && run.err.empty()) {
    GTEST_SKIP() << "the binary cannot be started as nobody from " << tree.root().parent_path()
                 << "; nothing about unreadable directories was tested";
  }
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "quorvel: error: running lint: walking tests: tests/locked: Permission denied\n");
}

// A file that could not be linted may hold findings: each one is named on standard error
// after the report, and check fails with status 2 even without findings, while stats and
// overview keep their status. Files whose declared encoding decodes are linted.
TEST(HostileTree, FilesThatWereNotLintedAreNamedAndFailTheCheck) {
  const testing::TempTree tree;
  tree.write("tests/test_a.py", kEmptyTest);
  tree.write("tests/test_latin1.py",
             "# -*- coding: latin-1 -*-\ndef test_x():\n    pass  # caf\xE9\n");
  tree.write("tests/test_klingon.py", "# coding: klingon\n" + kEmptyTest);
  tree.write("tests/test_\x1b[2J.py", "def test_x():\n    pass  # caf\xE9\n");
  tree.write("tests/test_locked.py", kEmptyTest);
  tree.write("locked/test_inside.py", kEmptyTest);
  // As root every file is readable, so the program runs as nobody, which needs to reach
  // the tree.
  for (const char* directory : {"", "tests", "locked"}) {
    std::filesystem::permissions(tree.path(directory), std::filesystem::perms::all);
  }
  std::filesystem::permissions(tree.path("tests/test_locked.py"), std::filesystem::perms::none);
  std::filesystem::permissions(tree.path("locked"), std::filesystem::perms::none);
  const std::string warnings =
      "quorvel: warning: not linted: locked/test_inside.py: Permission denied\n"
      "quorvel: warning: not linted: tests/test_\\u{1b}[2J.py: not valid UTF-8\n"
      "quorvel: warning: not linted: tests/test_klingon.py: unsupported encoding klingon\n"
      "quorvel: warning: not linted: tests/test_locked.py: Permission denied\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> findings;  // of the text report
    std::string err;
  };
  const std::vector<std::string> all = {"check", "tests", "locked/test_inside.py"};
  const std::vector<std::string> found = {"test_a.py:1:1: QV003", "test_a.py:1:1: QV007",
                                          "test_latin1.py:2:1: QV003", "test_latin1.py:2:1: QV007"};
  const Case cases[] = {
      {all, 2, found, warnings},
      {{"check", "--format", "json", "tests", "locked/test_inside.py"}, 2, {}, warnings},
      {{"stats", "tests", "locked/test_inside.py"}, 0, {}, warnings},
      {{"overview", "tests", "locked/test_inside.py"}, 0, {}, warnings},
      {{"check", "tests/test_locked.py"},
       2,
       {},
       "quorvel: warning: not linted: tests/test_locked.py: Permission denied\n"},
      {{"check", "tests/test_latin1.py"},
       1,
       {"test_latin1.py:2:1: QV003", "test_latin1.py:2:1: QV007"},
       ""},
  };
  for (const Case& c : cases) {
    RunOptions options = in(tree);
    options.unprivileged = true;
    const testing::Run run = run_quorvel(c.args, options);
    ASSERT_FALSE(run.timed_out);
    if (run.status == 127 && run.err.empty()) {
      GTEST_SKIP() << "the binary cannot be started as nobody from " << tree.root().parent_path()
                   << "; nothing about unreadable files was tested";
    }
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(finding_lines(run.out), c.findings) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
  }
  // The report itself is what it was: the files count as discovered.
  RunOptions options = in(tree);
  options.unprivileged = true;
  EXPECT_NE(run_quorvel(all, options).out.find("4 findings in 6 files discovered.\n"),
            std::string::npos);
  EXPECT_EQ(run_quorvel({"check", "tests/test_locked.py"}, options).out,
            "0 findings in 1 files discovered.\n");
}

// No path holds a NUL byte, so a target with one is never found, however much of it names a file.
TEST(HostileTree, TargetWithANulByteIsNotFound) {
  const testing::TempTree tree;
  tree.write("tests/test_a.py", kEmptyTest);
  const std::string with_nul("tests/test_a.py\0junk\n", 21);
  const std::string directory_with_nul("tests\0junk\n", 11);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"check", "--files-from", "-"}, with_nul},
      {{"check", "--changed-lines", "-"}, with_nul},
      {{"check", "--files-from", "-"}, directory_with_nul},
  };
  for (const auto& [args, input] : cases) {
    RunOptions options = in(tree);
    options.input = input;
    const testing::Run run = run_quorvel(args, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0) << args[1] << " " << input;
    EXPECT_EQ(run.out, "0 findings in 0 files discovered.\n") << args[1] << " " << input;
    EXPECT_EQ(run.err, "");
  }
}

// Paths, patterns and manifest text reach the terminal as valid UTF-8 with their control
// characters escaped, so that none of them can break a line or drive the terminal.
TEST(HostileTree, DisplayedTextIsValidUtf8WithoutControlCharacters) {
  const testing::TempTree tree;
  tree.write("escape/test_\x1b[2J.py", kEmptyTest);
  tree.write("forged/test_a\n.py", kEmptyTest);
  tree.write("bidi/test_\xE2\x80\xAEyp.py", kEmptyTest);
  tree.write("broken\xFF/quorvel.toml", "rules = 5\n");
  tree.write("pattern/quorvel.toml", "include = [\"[a\\nb\"]\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"check", "escape"},
       "",
       "test_\\u{1b}[2J.py:1:1: QV003 no-assertion: test has no assertion\n"
       "test_\\u{1b}[2J.py:1:1: QV007 empty-test: test body is empty "
       "(pass/ellipsis/docstring only)\n2 findings in 1 files discovered.\n" +
           testing::kTriageHint,
       ""},
      {{"check", "forged"},
       "",
       "test_a\\n.py:1:1: QV003 no-assertion: test has no assertion\n"
       "test_a\\n.py:1:1: QV007 empty-test: test body is empty "
       "(pass/ellipsis/docstring only)\n2 findings in 1 files discovered.\n" +
           testing::kTriageHint,
       ""},
      {{"overview", "forged"},
       "",
       "Overview: 1 files, 2 findings in 1 files\n\nforged/test_a\\n.py  2 findings\n"
       "  \u25CF 1:1  QV003 no-assertion  test has no assertion\n"
       "  \u25CF 1:1  QV007 empty-test    test body is empty (pass/ellipsis/docstring only)\n" +
           testing::kTriageHint,
       ""},
      {{"check", "bidi"},
       "",
       "test_\\u{202e}yp.py:1:1: QV003 no-assertion: test has no assertion\n"
       "test_\\u{202e}yp.py:1:1: QV007 empty-test: test body is empty "
       "(pass/ellipsis/docstring only)\n2 findings in 1 files discovered.\n" +
           testing::kTriageHint,
       ""},
      {{"check", "--baseline", "\xE2\x81\xA6missing.json", "escape"},
       "",
       "",
       "quorvel: error: reading baseline: \\u{2066}missing.json: No such file or directory\n"},
      {{"list-rules", "\x1b]0;PWN\a"},
       "",
       "",
       "quorvel: error: The following argument was not expected: \\u{1b}]0;PWN\\u{7}\n"
       "Run with --help for more information.\n"},
      {{"check", "broken\xFF"},
       "",
       "",
       "quorvel: error: loading configuration: parsing broken\\xff/quorvel.toml: invalid type an "
       "integer for `rules` at line 1, column 9: expected struct RawRules\n"},
      {{"check", "pattern"},
       "",
       "",
       "quorvel: error: running lint: invalid glob [a\\nb: unclosed character class\n"},
      {{"check", "--changed-lines", "-"},
       "x.py:\x1b[2J\n",
       "",
       "quorvel: error: parsing --changed-lines: manifest line 1: range \\u{1b}[2J missing '-' "
       "separator\n"},
      {{"explain",
        "QV\x9b"
        "1"},
       "",
       "",
       "quorvel: unknown rule: QV\\x9b1\n"},
      {{"explain",
        "QV\xC2\x9b"
        "1"},
       "",
       "",
       "quorvel: unknown rule: QV\\u{9b}1\n"},
  };
  for (const Case& c : cases) {
    RunOptions options = in(tree);
    options.input = c.input;
    const testing::Run run = run_quorvel(c.args, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, c.out) << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args.back();
  }
}

// Patterns of megabytes compile in time linear in their length: the run stays far inside a
// CPU limit that a quadratic compile of the same lines exceeds many times over.
TEST(HostileTree, LongPatternsCompileInLinearTime) {
  const testing::TempTree tree;
  const std::string long_line(2 << 20, 'a');
  tree.write("proj/.ignore", long_line + "\nskipped/\n");
  tree.write("proj/quorvel.toml", "include = [\"**/test_*.py\", \"" + long_line + "\"]\n");
  tree.write("proj/tests/test_a.py", kEmptyTest);
  tree.write("proj/skipped/test_b.py", kEmptyTest);
  RunOptions options = in(tree);
  options.limits = {{RLIMIT_CPU, 20}};
  const testing::Run run = run_quorvel({"check", "proj"}, options);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(finding_lines(run.out),
            (std::vector<std::string>{"tests/test_a.py:1:1: QV003", "tests/test_a.py:1:1: QV007"}));
}

TEST(HostileTree, HugeFilesFromListNamesEachFileOnce) {
  const testing::TempTree tree;
  std::string list;
  for (int i = 0; i < 100'000; ++i) {
    list += i % 10 == 0 ? "tests/test_" + std::to_string(i % 7) + ".py\n"
                        : "missing/test_" + std::to_string(i) + ".py\n";
  }
  for (int i = 0; i < 7; ++i) tree.write("tests/test_" + std::to_string(i) + ".py", kEmptyTest);
  tree.write("paths.txt", list);
  for (const bool from_stdin : {false, true}) {
    RunOptions options = in(tree);
    if (from_stdin) options.input = list;
    const testing::Run run =
        run_quorvel({"check", "--files-from", from_stdin ? "-" : "paths.txt"}, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(finding_lines(run.out).size(), 14u) << run.out;
    EXPECT_NE(run.out.find("in 7 files"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// A manifest of random bytes is refused at its first line that is not UTF-8, not read until
// memory runs out; which line that is depends on the bytes.
TEST(HostileInput, RandomManifestIsRefusedAtItsFirstInvalidLine) {
  const testing::TempTree tree;
  tree.write("tests/test_a.py", kEmptyTest);
  const testing::Run run = run_quorvel({"check", "--changed-lines", "/dev/urandom"}, in(tree));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(
      run.err.starts_with("quorvel: error: parsing --changed-lines: reading manifest: line "))
      << run.err;
  EXPECT_TRUE(run.err.ends_with(" is not valid UTF-8\n")) << run.err;
}

// Endless or oversized input ends the run with one error line naming what was being read,
// never with an abort: a list line longer than any path is refused as it is read, and
// memory running out while reading or parsing is reported as such.
TEST(HostileInput, EndlessInputIsAnErrorNamingWhatWasRead) {
  // The sanitizers' runtime needs far more address space and descriptors than these limits
  // leave, so the binary would fail in the runtime before quorvel's own code runs.
  if (testing::kAddressSanitizer)
    GTEST_SKIP() << "the sanitizers cannot run under these resource limits";
  const testing::TempTree tree;
  tree.write("tests/test_a.py", kEmptyTest);
  const std::filesystem::path sparse = tree.write("tests/test_big.py");
  std::filesystem::resize_file(sparse, std::uintmax_t{8} << 30);
  // Its tree takes about 80 times the source's size: far beyond 256 MiB, which the run
  // needs only a fraction of before the parse.
  std::string long_source;
  for (int i = 0; i < 120'000; ++i) {
    const std::string n = std::to_string(i);
    long_source += "def test_" + n + "():\n    x = [" + n + ", (" + n + ", " + n + ")]\n";
  }
  tree.write("tests/test_long.py", long_source);
  constexpr rlim_t kGiB = rlim_t{1} << 30;
  struct Case {
    std::vector<std::string> args;
    std::string input;
    rlim_t memory;
    std::string err;
  };
  const Case cases[] = {
      {{"check", "--files-from", "/dev/zero"},
       "",
       kGiB,
       "quorvel: error: reading --files-from: line 1 is longer than 65536 bytes\n"},
      {{"check", "--changed-lines", "-"},
       "tests/test_a.py\n" + std::string(70'000, 'a') + ":1-2\n",
       kGiB,
       "quorvel: error: parsing --changed-lines: reading manifest: line 2 names a path longer "
       "than 65536 bytes\n"},
      {{"check", "tests/test_a.py", "tests/test_big.py"},
       "",
       kGiB,
       "quorvel: error: running lint: reading tests/test_big.py: Cannot allocate memory\n"},
      {{"check", "tests/test_a.py", "tests/test_long.py"},
       "",
       kGiB / 4,
       "quorvel: error: running lint: linting tests/test_long.py: Cannot allocate memory\n"},
  };
  for (const Case& c : cases) {
    RunOptions options = in(tree);
    options.input = c.input;
    options.limits = {{RLIMIT_AS, c.memory}};
    // Each worker thread reserves address space for its stack, so the limits hold as many
    // workers as a machine of two processors starts, whatever this machine has.
    options.processors = 2;
    const testing::Run run = run_quorvel(c.args, options);
    ASSERT_FALSE(run.timed_out) << c.args.back();
    EXPECT_EQ(run.status, 2) << c.args.back();
    EXPECT_EQ(run.out, "") << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args.back();
  }
}

// With one descriptor to spare, workers that open files at the same time run out of them.
// A file the process could not open for want of descriptors is not an unreadable file: the
// run either reports every finding or ends with an error naming the file.
TEST(HostileInput, RunningOutOfOpenFilesEndsTheRun) {
  // The sanitizers' runtime needs far more address space and descriptors than these limits
  // leave, so the binary would fail in the runtime before quorvel's own code runs.
  if (testing::kAddressSanitizer)
    GTEST_SKIP() << "the sanitizers cannot run under these resource limits";
  const testing::TempTree tree;
  for (int i = 0; i < 300; ++i) tree.write("tests/test_" + std::to_string(i) + ".py", kEmptyTest);
  for (int attempt = 0; attempt < 5; ++attempt) {
    RunOptions options = in(tree);
    options.limits = {{RLIMIT_NOFILE, 4}};
    const testing::Run run = run_quorvel({"check", "tests"}, options);
    ASSERT_FALSE(run.timed_out);
    if (run.status == 1) {
      EXPECT_EQ(finding_lines(run.out).size(), 600u);
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(run.err.starts_with("quorvel: error: running lint: reading tests/test_"))
          << run.err;
      EXPECT_TRUE(run.err.ends_with(".py: Too many open files\n")) << run.err;
    }
  }
}

TEST(OutputFailure, FullDeviceIsAnErrorNamingTheWrite) {
  const testing::TempTree tree;
  tree.write("tests/test_a.py", kEmptyTest);
  tree.write("tests/test_b.py", "def test_b():\n    assert 1\n");
  for (const std::string target : {"tests/test_a.py", "tests/test_b.py"}) {
    RunOptions options = in(tree);
    options.stdout_path = "/dev/full";
    const testing::Run run = run_quorvel({"check", target}, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 2) << target;
    EXPECT_EQ(run.err, "quorvel: error: writing standard output: No space left on device\n");
  }
}

// A reader that stops early ends the run quietly, with the status of what was found.
TEST(OutputFailure, ClosedPipeEndsQuietly) {
  const testing::TempTree tree;
  tree.write("tests/test_a.py", kEmptyTest);
  tree.write("tests/test_b.py", "def test_b():\n    assert 1\n");
  for (const auto& [target, status] : {std::pair{"tests/test_a.py", 1}, {"tests/test_b.py", 0}}) {
    RunOptions options = in(tree);
    options.stdout_closed = true;
    const testing::Run run = run_quorvel({"check", target}, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, status) << target;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace quorvel

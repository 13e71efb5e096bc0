/*
 * Runs the quorvel program and the changed-lines script through a shell and compares output,
 * errors and exit status. run_in starts a command in a temporary directory, and finding_positions
 * reduces a report to its positions, so the wording of findings does not matter. The first group
 * feeds hand-written manifests to quorvel check. The second builds a git repository for each test,
 * checks which lines the script lists and pipes that list into quorvel, so both must agree on the
 * format. Exit status 0 means nothing to report, 1 findings and 2 a fatal error.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_tree.h"
#include "support/texts.h"

namespace quorvel {
namespace {

using testing::kFourAssertionFreeTests;

using testing::TempTree;

struct ShellRun {
  std::string out;
  std::string err;
  // Is -1 when the command did not exit normally, for example when a signal ended the shell.
  int status = -1;
};

std::string read_file(const std::filesystem::path& path) {
  std::ostringstream text;
  // A file that is empty or cannot be opened gives an empty string, as nothing is inserted. The
  // unnamed ifstream lives until the end of this statement, long enough for its buffer to be read.
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// Runs a shell command in `dir` and captures what it printed and its exit status.
ShellRun run_in(const std::filesystem::path& dir, const std::string& command) {
  // The output files get a tree of their own, so neither git nor a scan of dir sees them.
  const TempTree captured;
  const std::filesystem::path out = captured.root() / "out", err = captured.root() / "err";
  // The braces make the redirections cover the whole command, pipelines included. The paths are in
  // single quotes, so they may hold spaces but not a single quote.
  const std::string line = "cd '" + dir.string() + "' && { " + command + "; } >'" + out.string() +
                           "' 2>'" + err.string() + "'";
  const int status = std::system(line.c_str());
  // std::system returns a wait status, which the macros unpack into an exit code. For a pipeline
  // it is that of the last command.
  return ShellRun{read_file(out), read_file(err), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

const std::string kQuorvel = std::string("'") + QUORVEL_BINARY + "'";
// Started through python3, so the script file needs no execute permission.
const std::string kScript = std::string("python3 '") + QUORVEL_SCRIPTS_DIR + "/changed-lines'";

// The "path:line:col" of each finding line of a text report.
std::vector<std::string> finding_positions(const std::string& report) {
  std::vector<std::string> positions;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    // A line that starts with test_a.py:4:1: QV003 is cut at the colon before the code, which
    // leaves test_a.py:4:1. Lines without a code are skipped.
    const std::size_t code = line.find(": QV");
    if (code != std::string::npos) positions.push_back(line.substr(0, code));
  }
  return positions;
}

// The tree holds a file with findings, so the empty output shows that an empty manifest without
// targets does not fall back to scanning the directory.
TEST(CheckChangedLines, EmptyManifestWithoutTargetsIsACleanRun) {
  const TempTree dir;
  dir.write("test_a.py", kFourAssertionFreeTests);
  const ShellRun ran = run_in(dir.root(), kQuorvel + " check --changed-lines - </dev/null");
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.status, 0);
}

TEST(CheckChangedLines, EmptyManifestWithATargetKeepsEveryFinding) {
  const TempTree dir;
  dir.write("test_a.py", kFourAssertionFreeTests);
  const ShellRun ran =
      run_in(dir.root(), kQuorvel + " check --changed-lines - test_a.py </dev/null");
  EXPECT_EQ(finding_positions(ran.out),
            (std::vector<std::string>{"test_a.py:1:1", "test_a.py:4:1", "test_a.py:7:1",
                                      "test_a.py:10:1"}));
  EXPECT_EQ(ran.status, 1);
}

TEST(CheckChangedLines, ManifestFilesAreTheTargets) {
  const TempTree dir;
  dir.write("tests/test_a.py", kFourAssertionFreeTests);
  dir.write("tests/test_b.py", kFourAssertionFreeTests);
  dir.write("manifest", "# from the diff\n./tests/test_a.py:4-5,9-10\n");
  const ShellRun ran = run_in(dir.root(), kQuorvel + " check --changed-lines manifest");
  EXPECT_EQ(finding_positions(ran.out),
            (std::vector<std::string>{"test_a.py:4:1", "test_a.py:10:1"}));
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.status, 1);

  dir.write("manifest", "tests/test_a.py:2-3\n");
  const ShellRun clean = run_in(dir.root(), kQuorvel + " check --changed-lines manifest");
  EXPECT_EQ(finding_positions(clean.out), std::vector<std::string>{});
  EXPECT_EQ(clean.status, 0);
}

TEST(CheckChangedLines, BadManifestIsFatal) {
  const TempTree dir;
  dir.write("test_a.py", kFourAssertionFreeTests);
  // The first manifest line is valid and the second lacks a path. One bad line stops the run, and
  // nothing is reported for the valid one.
  const ShellRun malformed = run_in(dir.root(), "printf 'test_a.py:1-2\\n:3-4\\n' | " + kQuorvel +
                                                    " check --changed-lines - test_a.py");
  EXPECT_EQ(malformed.out, "");
  EXPECT_EQ(malformed.err,
            "quorvel: error: parsing --changed-lines: manifest line 2: empty path\n");
  EXPECT_EQ(malformed.status, 2);

  const ShellRun missing =
      run_in(dir.root(), kQuorvel + " check --changed-lines nowhere test_a.py");
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(
      missing.err,
      "quorvel: error: parsing --changed-lines: reading manifest: No such file or directory\n");
  EXPECT_EQ(missing.status, 2);
}

class ChangedLinesScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test body from running.
    if (run_in(repo_.root(), "git --version && python3 --version").status != 0) {
      GTEST_SKIP() << "git or python3 is not installed; the changed-lines script cannot be tested";
    }
    git("init -q");
    // A commit needs an identity, and the machine may have none set. Signing is turned off in case
    // the user's own settings ask for it.
    git("config user.email dev@example.invalid");
    git("config user.name dev");
    git("config commit.gpgsign false");
  }

  void git(const std::string& arguments) {
    const ShellRun ran = run_in(repo_.root(), "git " + arguments);
    // ASSERT_EQ returns from this helper only, so the calling test runs on, already marked as
    // failed.
    ASSERT_EQ(ran.status, 0) << "git " << arguments << "\n" << ran.err;
  }

  // The arguments reach the shell as they are, so callers quote patterns themselves.
  ShellRun script(const std::string& arguments = "") {
    return run_in(repo_.root(), kScript + " " + arguments);
  }

  TempTree repo_;
};

TEST_F(ChangedLinesScript, ListsAddedAndModifiedLinesOfTheWorkingTree) {
  repo_.write("tests/test_a.py", kFourAssertionFreeTests);
  repo_.write("tests/test_gone.py", kFourAssertionFreeTests);
  repo_.write("tests/test_shrunk.py", std::string(kFourAssertionFreeTests) + "# end\n");
  repo_.write("tests/test_\xC3\xA9 x.py", "def test_z():\n    setup()\n");
  git("add -A");
  git("commit -qm base");

  std::string changed = kFourAssertionFreeTests;
  changed.replace(changed.find("test_b"), 6, "test_b2");
  repo_.write("tests/test_a.py", changed + "\ndef test_e():\n    setup()\n");
  // A deleted file, like test_shrunk.py below that only loses a line, has no new lines to list.
  std::filesystem::remove(repo_.root() / "tests/test_gone.py");
  repo_.write("tests/test_shrunk.py", kFourAssertionFreeTests);
  repo_.write("tests/test_\xC3\xA9 x.py", "def test_y():\n    setup()\n");
  repo_.write("tests/test_new.py", "def test_n():\n    setup()\n");
  // Staged but not committed, which is what --staged picks out further down. test_u.py stays
  // untracked and is listed from its first line to its last.
  git("add tests/test_new.py");
  repo_.write("tests/test_u.py", "x = 1\ndef test_u():\n    setup()\n");
  // Only Python files are listed.
  repo_.write("README.md", "# changed\n");
  repo_.write("logo.png", "\x89PNG\r\n");

  const ShellRun working = script();
  EXPECT_EQ(working.out,
            "tests/test_a.py:4-4,12-14\n"
            "tests/test_new.py:1-2\n"
            "tests/test_\xC3\xA9 x.py:1-1\n"
            "tests/test_u.py:1-3\n");
  EXPECT_EQ(working.err, "");
  EXPECT_EQ(working.status, 0);

  const ShellRun gate =
      run_in(repo_.root(), kScript + " | " + kQuorvel + " check --changed-lines -");
  EXPECT_EQ(finding_positions(gate.out),
            (std::vector<std::string>{"test_a.py:4:1", "test_a.py:13:1", "tests/test_new.py:1:1",
                                      "tests/test_u.py:2:1", "tests/test_\xC3\xA9 x.py:1:1"}));
  EXPECT_EQ(gate.status, 1);

  EXPECT_EQ(script("--staged").out, "tests/test_new.py:1-2\n");
  EXPECT_EQ(script("-- 'tests/test_n*'").out, "tests/test_new.py:1-2\n");

  git("add -A");
  git("commit -qm change");
  // With the changes committed the manifest is empty, and the pipe must then end clean instead of
  // scanning the tree.
  EXPECT_EQ(script().out, "");
  const ShellRun clean =
      run_in(repo_.root(), kScript + " | " + kQuorvel + " check --changed-lines -");
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.status, 0);

  // test_u.py is now tracked and sorts before the name with é, whose first byte 0xC3 is greater
  // than u. While untracked it came last.
  EXPECT_EQ(script("HEAD~1").out,
            "tests/test_a.py:4-4,12-14\n"
            "tests/test_new.py:1-2\n"
            "tests/test_u.py:1-3\n"
            "tests/test_\xC3\xA9 x.py:1-1\n");
}

// A reader that stops early ends the script quietly, without a traceback.
TEST_F(ChangedLinesScript, AReaderThatStopsEarlyEndsItQuietly) {
  // The 4000 lines come to about 90 KB, more than the 64 KiB that a Linux pipe holds by default,
  // so the script cannot finish writing before head exits.
  for (int i = 0; i < 4000; ++i) {
    repo_.write("tests/test_" + std::to_string(i) + ".py", "def test_a():\n    setup()\n");
  }
  const ShellRun ran = run_in(repo_.root(), kScript + " | head -n 1");
  EXPECT_EQ(ran.out, "tests/test_0.py:1-2\n");
  EXPECT_EQ(ran.err, "");
}

TEST_F(ChangedLinesScript, WorksBeforeTheFirstCommit) {
  repo_.write("tests/test_a.py", "def test_a():\n    setup()\n");
  // A manifest line that starts with # is a comment, so the script puts ./ before this name. The
  // manifest parser drops the ./ again when it normalises the path.
  repo_.write("#notes.py", "x = 1\n");
  EXPECT_EQ(script().out, "./#notes.py:1-1\ntests/test_a.py:1-2\n");
  git("add tests/test_a.py");
  EXPECT_EQ(script("--staged").out, "tests/test_a.py:1-2\n");
}

TEST_F(ChangedLinesScript, UnknownRevisionFails) {
  // A commit is made first, so that the failure is due to the revision name and not to an empty
  // history.
  repo_.write("a.py", "x = 1\n");
  git("add a.py");
  git("commit -qm base");
  const ShellRun ran = script("no-such-revision");
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "changed-lines: unknown revision no-such-revision\n");
  EXPECT_EQ(ran.status, 2);
}

}  // namespace
}  // namespace quorvel

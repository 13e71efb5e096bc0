#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_quorvel.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using Ran = testing::Run;
using testing::run_quorvel;
using testing::TempTree;
using Args = std::vector<std::string>;

const std::string kHint =
    "\nFindings are not verdicts. Run `quorvel guide triage` for the remedy ladder, including when "
    "`# quorvel: ignore -- <reason>` is the right answer.\n";

// Two tests that sleep (lines 4 and 8), with the same message.
constexpr const char* kSleepy =
    "import time\n\n"
    "def test_waits():\n    time.sleep(1)\n    assert True\n\n"
    "def test_waits_again():\n    time.sleep(1)\n    assert True\n";
constexpr const char* kNoAssertion = "def test_nothing():\n    setup()\n";
constexpr const char* kAnotherNoAssertion = "\ndef test_more():\n    setup()\n";

const std::string kDocument =
    "{\n"
    "  \"version\": 1,\n"
    "  \"entries\": [\n"
    "    {\n"
    "      \"path\": \"tests/test_a.py\",\n"
    "      \"code\": \"QV002\",\n"
    "      \"message\": \"test calls sleep \xE2\x80\x94 wait on a condition instead\",\n"
    "      \"count\": 2\n"
    "    },\n"
    "    {\n"
    "      \"path\": \"tests/test_b.py\",\n"
    "      \"code\": \"QV003\",\n"
    "      \"message\": \"test has no assertion\",\n"
    "      \"count\": 1\n"
    "    }\n"
    "  ]\n"
    "}\n";

// A suite with three known findings and its baseline, written from its root.
class BaselineCli : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("tests/test_a.py", kSleepy);
    tree.write("tests/test_b.py", kNoAssertion);
    const Ran made = run({"baseline"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(made.out, kDocument);
    tree.write("quorvel-baseline.json", made.out);
  }

  Ran run(const Args& args, const std::string& dir = "") const {
    return run_quorvel(args, {.cwd = tree.path(dir)});
  }

  Ran check(const std::string& dir = "") const {
    return run({"check", "--baseline", "quorvel-baseline.json"}, dir);
  }

  void append(const std::string& file, const std::string& text) const {
    std::string content = read(file);
    tree.write(file, content + text);
  }

  std::string read(const std::string& file) const {
    std::ifstream in(tree.path(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempTree tree;
};

TEST_F(BaselineCli, DocumentIsTheSameWhicheverWayTheTargetsAreSpelled) {
  for (const Args& args : {Args{"baseline", "./tests"}, Args{"baseline", "tests/../tests/"},
                           Args{"baseline", tree.root().string()},
                           Args{"baseline", "--files", "tests/test_b.py", "tests/test_a.py"}}) {
    const Ran made = run(args);
    EXPECT_EQ(made.out, kDocument) << args[1];
    EXPECT_EQ(made.status, 0);
  }
  // Relative to the current directory, wherever that is.
  const Ran from_tests = run({"baseline", "test_b.py"}, "tests");
  EXPECT_NE(from_tests.out.find("\"path\": \"test_b.py\""), std::string::npos) << from_tests.out;
  const Ran from_below = run({"baseline", "../tests/test_b.py"}, "tests");
  EXPECT_NE(from_below.out.find("\"path\": \"test_b.py\""), std::string::npos) << from_below.out;
}

TEST_F(BaselineCli, KnownFindingsAreAbsorbedAndOnlyNewOnesReported) {
  const Ran clean = check();
  EXPECT_EQ(clean.out,
            "0 findings in 2 files discovered.\n"
            "Baseline: 3 findings absorbed, 0 entries matched nothing.\n");
  EXPECT_EQ(clean.status, 0);

  // Lines inserted above the known findings move them; nothing resurfaces.
  tree.write("tests/test_a.py", std::string("import os\n\n\n") + kSleepy);
  EXPECT_EQ(check().status, 0);

  append("tests/test_b.py", kAnotherNoAssertion);
  const Ran grown = check();
  EXPECT_EQ(grown.out,
            "tests/test_b.py:4:1: QV003 no-assertion: test has no assertion\n"
            "1 findings in 2 files discovered.\n"
            "Baseline: 3 findings absorbed, 0 entries matched nothing.\n" +
                kHint);
  EXPECT_EQ(grown.status, 1);

  const Ran json = run({"check", "--baseline", "quorvel-baseline.json", "--format", "json"});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"line\": 4"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("QV002"), std::string::npos) << json.out;
  const Ran sarif = run({"check", "--baseline", "quorvel-baseline.json", "--format", "sarif"});
  EXPECT_EQ(sarif.status, 1);
  EXPECT_NE(sarif.out.find("\"startLine\": 4"), std::string::npos);
  EXPECT_EQ(sarif.out.find("\"ruleId\": \"QV002\""), std::string::npos);
}

TEST_F(BaselineCli, AFixedFindingLowersTheCountSoNothingNewHides) {
  tree.write("tests/test_a.py",
             "import time\n\ndef test_waits():\n    time.sleep(1)\n    assert True\n");
  EXPECT_EQ(check().out,
            "0 findings in 2 files discovered.\n"
            "Baseline: 2 findings absorbed, 0 entries matched nothing.\n");
  const Ran made = run({"baseline"});
  EXPECT_NE(made.out.find("\"count\": 1\n    },\n    {\n      \"path\": \"tests/test_b.py\""),
            std::string::npos)
      << made.out;
  tree.write("quorvel-baseline.json", made.out);

  append("tests/test_a.py", "\ndef test_new():\n    time.sleep(2)\n    assert True\n");
  const Ran grown = check();
  EXPECT_EQ(grown.status, 1);
  EXPECT_NE(grown.out.find("tests/test_a.py:8:5: QV002 sleep-in-test"), std::string::npos)
      << grown.out;
}

TEST_F(BaselineCli, ARenamedFileIsNewToTheBaseline) {
  std::filesystem::rename(tree.path("tests/test_b.py"), tree.path("tests/test_c.py"));
  const Ran renamed = check();
  EXPECT_EQ(renamed.out,
            "tests/test_c.py:1:1: QV003 no-assertion: test has no assertion\n"
            "1 findings in 2 files discovered.\n"
            "Baseline: 2 findings absorbed, 1 entries matched nothing; `quorvel baseline` "
            "writes a fresh one.\n" +
                kHint);
  EXPECT_EQ(renamed.status, 1);
}

// A name that is not UTF-8 is kept byte for byte: a file renamed to another such name is new.
TEST_F(BaselineCli, ANameThatIsNotUtf8MatchesOnlyItself) {
  std::filesystem::rename(tree.path("tests/test_b.py"), tree.path("tests/test_\xff.py"));
  const Ran made = run({"baseline"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("\"path\": \"tests/test_%FF.py\",\n      \"path_escaped\": true,"),
            std::string::npos)
      << made.out;
  tree.write("quorvel-baseline.json", made.out);
  EXPECT_EQ(check().status, 0);
  std::filesystem::rename(tree.path("tests/test_\xff.py"), tree.path("tests/test_\xfe.py"));
  const Ran renamed = check();
  EXPECT_EQ(renamed.status, 1);
  EXPECT_NE(renamed.out.find("tests/test_\xef\xbf\xbd.py:1:1: QV003 no-assertion"),
            std::string::npos)
      << renamed.out;
  EXPECT_NE(renamed.out.find("Baseline: 2 findings absorbed, 1 entries matched nothing"),
            std::string::npos)
      << renamed.out;
}

TEST_F(BaselineCli, ConfiguredBaselineMatchesFromASubdirectoryAndForStagedFiles) {
  tree.write("pyproject.toml", "[tool.quorvel]\nbaseline = \"quorvel-baseline.json\"\n");
  const std::string all_absorbed =
      "0 findings in 2 files discovered.\n"
      "Baseline: 3 findings absorbed, 0 entries matched nothing.\n";
  EXPECT_EQ(run({"check"}).out, all_absorbed);
  EXPECT_EQ(run({"check"}, "tests").out, all_absorbed);
  // The commit hook names the staged files, relative to the repository's root.
  EXPECT_EQ(run({"check", "tests/test_b.py", "tests/test_a.py"}).out, all_absorbed);
  // Files not linted leave their entries alone.
  EXPECT_EQ(run({"check", "--baseline", "../quorvel-baseline.json", "test_b.py"}, "tests").out,
            "0 findings in 1 files discovered.\n"
            "Baseline: 1 findings absorbed, 0 entries matched nothing.\n");
}

TEST_F(BaselineCli, BaselineIsAppliedBeforeTheChangedLinesFilter) {
  // A third sleeping test below the two known ones: its line is the changed one.
  append("tests/test_a.py", "\ndef test_new():\n    time.sleep(2)\n    assert True\n");
  tree.write("changed.txt", "tests/test_a.py:11-13\n");
  const Ran gated =
      run({"check", "--baseline", "quorvel-baseline.json", "--changed-lines", "changed.txt"});
  EXPECT_EQ(gated.status, 1);
  EXPECT_NE(gated.out.find("test_a.py:12:5: QV002 sleep-in-test"), std::string::npos) << gated.out;
}

TEST_F(BaselineCli, StatsAndOverviewUseOnlyAnExplicitBaseline) {
  tree.write("quorvel.toml", "baseline = \"quorvel-baseline.json\"\n");
  EXPECT_NE(run({"stats", "--format", "json"}).out.find("\"total_findings\": 3"),
            std::string::npos);
  const Ran stats = run({"stats", "--format", "json", "--baseline", "quorvel-baseline.json"});
  EXPECT_NE(stats.out.find("\"total_findings\": 0"), std::string::npos) << stats.out;
  EXPECT_EQ(stats.status, 0);
  EXPECT_NE(run({"overview"}).out.find("3 findings in 2 files"), std::string::npos);
  const Ran overview = run({"overview", "--baseline", "quorvel-baseline.json"});
  EXPECT_EQ(overview.out, "Overview: 2 files, 0 findings in 0 files\n\n2 clean files not shown.\n");
  EXPECT_EQ(overview.status, 0);
}

TEST_F(BaselineCli, UnusableBaselineIsFatal) {
  tree.write("not-json.json", "tests/test_a.py:4:5: QV002\n");
  tree.write("version.json", "{\"version\": 2, \"entries\": []}\n");
  tree.write("shape.json", "{\"version\": 1, \"entries\": [{\"path\": \"tests/test_a.py\"}]}\n");
  const std::pair<Args, std::string> cases[] = {
      {{"check", "--baseline", "missing.json"}, "missing.json: No such file or directory"},
      {{"check", "--baseline", "tests"}, "tests: Is a directory"},
      {{"check", "--baseline", "not-json.json"},
       "not-json.json: not JSON: parse error at line 1, column 2: syntax error while parsing "
       "value - invalid literal; last read: 'te'"},
      {{"check", "--baseline", "version.json"},
       "version.json: unsupported version 2 (this quorvel reads version 1)"},
      {{"check", "--baseline", "shape.json", "--format", "json"},
       "shape.json: entry 1: \"code\" must be a non-empty string"},
      {{"stats", "--baseline", "shape.json"},
       "shape.json: entry 1: \"code\" must be a non-empty string"},
      {{"overview", "--baseline", "missing.json"}, "missing.json: No such file or directory"},
  };
  for (const auto& [args, cause] : cases) {
    const Ran failed = run(args);
    EXPECT_EQ(failed.err, "quorvel: error: reading baseline: " + cause + "\n") << args[2];
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.status, 2);
  }

  tree.write("quorvel.toml", "baseline = \"gone.json\"\n");
  const Ran configured = run({"check", "tests"});
  EXPECT_EQ(configured.err,
            "quorvel: error: reading baseline: gone.json: No such file or "
            "directory\n");
  EXPECT_EQ(configured.status, 2);
  // The baseline command itself never reads one.
  EXPECT_EQ(run({"baseline", "tests"}).status, 0);

  tree.write("quorvel.toml", "baseline = 3\n");
  const Ran bad_config = run({"baseline", "tests"});
  EXPECT_TRUE(bad_config.err.starts_with("quorvel: error: loading configuration: parsing "))
      << bad_config.err;
  EXPECT_EQ(bad_config.status, 2);
}

// Regenerating the baseline while a check reads it truncates and rewrites the file under the
// reader: the check sees some version of the text (or an error about it), never a signal.
TEST_F(BaselineCli, BaselineRewrittenWhileCheckReadsItNeverKillsTheCheck) {
  std::string document = R"({"version": 1, "entries": [)";
  for (int i = 0; i < 40'000; ++i) {
    document += (i == 0 ? "" : ",") + std::string(R"({"path": "tests/test_)") + std::to_string(i) +
                R"(.py", "code": "QV003", "message": "m", "count": 1})";
  }
  document += "]}\n";
  tree.write("big.json", document);
  const pid_t rewriter = ::fork();
  ASSERT_GE(rewriter, 0);
  if (rewriter == 0) {
    const int fd = ::open(tree.path("big.json").c_str(), O_WRONLY);
    for (;;) {
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, document.data(), document.size(), 0) !=
                                         static_cast<ssize_t>(document.size())) {
        ::_exit(1);
      }
    }
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    const Ran ran = run({"check", "--baseline", "big.json", "tests"});
    EXPECT_NE(ran.status, -1) << ran.err;
    if (ran.status == 2) {
      EXPECT_TRUE(ran.err.starts_with("quorvel: error: reading baseline: big.json: ")) << ran.err;
    } else {
      EXPECT_EQ(ran.status, 1) << ran.err;
    }
  }
  ::kill(rewriter, SIGKILL);
  ::waitpid(rewriter, nullptr, 0);
}

TEST(BaselineHelp, TheCommandAndOptionAreListedAfterTheFixedOnes) {
  const std::string top = run_quorvel({"--help"}).out;
  const std::size_t overview = top.find("overview");
  const std::size_t baseline = top.find("baseline");
  ASSERT_NE(overview, std::string::npos);
  EXPECT_GT(baseline, overview) << top;
  for (const char* command : {"check", "stats", "overview"}) {
    const std::string help = run_quorvel({command, "--help"}).out;
    EXPECT_NE(help.find("--baseline FILE"), std::string::npos) << command;
  }
  EXPECT_NE(run_quorvel({"baseline", "--help"}).out.find("--files-from"), std::string::npos);
}

}  // namespace
}  // namespace quorvel

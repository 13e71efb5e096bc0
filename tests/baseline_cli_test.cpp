/*
 * Runs the quorvel command line on small Python suites in temporary trees and compares exit
 * statuses and output with and without a baseline of known findings. The first fixture writes a
 * suite, has the `baseline` command describe it, and saves that text for later `check` runs; its
 * tests then edit, rename or damage files and look at what resurfaces. A second, table-driven test
 * applies one edit at a time to a larger suite and expects the same findings from the text, JSON
 * and SARIF reports. Expected positions are counted by hand from the string constants, so changing
 * a constant shifts the numbers in the tests that use it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_quorvel.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace quorvel {
namespace {

using Ran = testing::Run;
using testing::run_quorvel;
using testing::TempTree;
using Args = std::vector<std::string>;

// Two tests that sleep (lines 4 and 8), with the same message.
constexpr const char* kSleepy =
    "import time\n\n"
    "def test_waits():\n    time.sleep(1)\n    assert True\n\n"
    "def test_waits_again():\n    time.sleep(1)\n    assert True\n";
constexpr const char* kNoAssertion = "def test_nothing():\n    setup()\n";
constexpr const char* kAnotherNoAssertion = "\ndef test_more():\n    setup()\n";

// The exact text `baseline` must print for the suite above, with entries in path order and then
// test order. The two sleeps share path, code and message and differ only in `test`, so each has
// its own entry with a count of 1. The space after `\x94` also ends the hex escape.
const std::string kDocument =
    "{\n"
    "  \"version\": 2,\n"
    "  \"entries\": [\n"
    "    {\n"
    "      \"path\": \"tests/test_a.py\",\n"
    "      \"test\": \"test_waits\",\n"
    "      \"code\": \"QV002\",\n"
    "      \"message\": \"test calls sleep \xE2\x80\x94 wait on a condition instead\",\n"
    "      \"count\": 1\n"
    "    },\n"
    "    {\n"
    "      \"path\": \"tests/test_a.py\",\n"
    "      \"test\": \"test_waits_again\",\n"
    "      \"code\": \"QV002\",\n"
    "      \"message\": \"test calls sleep \xE2\x80\x94 wait on a condition instead\",\n"
    "      \"count\": 1\n"
    "    },\n"
    "    {\n"
    "      \"path\": \"tests/test_b.py\",\n"
    "      \"test\": \"test_nothing\",\n"
    "      \"code\": \"QV003\",\n"
    "      \"message\": \"test has no assertion\",\n"
    "      \"count\": 1\n"
    "    }\n"
    "  ]\n"
    "}\n";

// A suite with three known findings and its baseline, written from its root.
class BaselineCli : public ::testing::Test {
 protected:
  // The baseline is generated before it is saved, so it describes the two test files alone. The
  // ASSERTs stop a test here if the document is not the expected one, since the counts checked
  // later, such as 3 absorbed, depend on it.
  void SetUp() override {
    tree.write("tests/test_a.py", kSleepy);
    tree.write("tests/test_b.py", kNoAssertion);
    const Ran made = run({"baseline"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(made.out, kDocument);
    tree.write("quorvel-baseline.json", made.out);
  }

  // `dir` is relative to the tree's root and becomes the working directory of the command, so
  // relative paths in `args` are resolved from there.
  Ran run(const Args& args, const std::string& dir = "") const {
    return run_quorvel(args, {.cwd = tree.path(dir)});
  }

  Ran check(const std::string& dir = "") const {
    return run({"check", "--baseline", "quorvel-baseline.json"}, dir);
  }

  // Reads the whole file and writes it back longer, so the line numbers of the existing content
  // stay as they were.
  void append(const std::string& file, const std::string& text) const {
    std::string content = read(file);
    tree.write(file, content + text);
  }

  std::string read(const std::string& file) const {
    std::ifstream in(tree.path(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // GoogleTest builds a new fixture object for each test, so the edits and renames of one test do
  // not reach the next.
  TempTree tree;
};

// Four ways of naming the same files must give one byte-identical document, including a path with
// `..`, an absolute path and a file list in reverse order. Matching relies on paths being
// normalised like this, as an entry is only found again under the same spelling.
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
  // Going up and back down again collapses: `../tests/test_b.py` seen from `tests` is recorded as
  // plain `test_b.py`.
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
                testing::kTriageHint);
  EXPECT_EQ(grown.status, 1);

  // The other formats must leave out the absorbed findings too. The SARIF check looks for
  // `ruleId`, the key of a result, because a SARIF log may also describe rules apart from its
  // results.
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
  // Drops the second sleeping test, so the entry for `test_waits_again` has nothing to match: 2
  // absorbed, 1 unmatched. An unmatched entry adds advice to the summary but no finding.
  tree.write("tests/test_a.py",
             "import time\n\ndef test_waits():\n    time.sleep(1)\n    assert True\n");
  EXPECT_EQ(check().out,
            "0 findings in 2 files discovered.\n"
            "Baseline: 2 findings absorbed, 1 entries matched nothing; `quorvel baseline` "
            "writes a fresh one.\n");
  const Ran made = run({"baseline"});
  EXPECT_NE(made.out.find("\"count\": 1\n    },\n    {\n      \"path\": \"tests/test_b.py\""),
            std::string::npos)
      << made.out;
  tree.write("quorvel-baseline.json", made.out);

  // The shortened file has five lines, so the appended blank line is 6, the `def` is 7 and the
  // sleep is 8. The fresh baseline has no entry for this test, so the sleep is reported.
  append("tests/test_a.py", "\ndef test_new():\n    time.sleep(2)\n    assert True\n");
  const Ran grown = check();
  EXPECT_EQ(grown.status, 1);
  EXPECT_NE(grown.out.find("tests/test_a.py:8:5: QV002 sleep-in-test"), std::string::npos)
      << grown.out;
}

// The path is part of what an entry matches on. The unchanged content under a new name is
// therefore reported, while the entry for the old name counts as the 1 that matched nothing.
TEST_F(BaselineCli, ARenamedFileIsNewToTheBaseline) {
  std::filesystem::rename(tree.path("tests/test_b.py"), tree.path("tests/test_c.py"));
  const Ran renamed = check();
  EXPECT_EQ(renamed.out,
            "tests/test_c.py:1:1: QV003 no-assertion: test has no assertion\n"
            "1 findings in 2 files discovered.\n"
            "Baseline: 2 findings absorbed, 1 entries matched nothing; `quorvel baseline` "
            "writes a fresh one.\n" +
                testing::kTriageHint);
  EXPECT_EQ(renamed.status, 1);
}

// A name that is not UTF-8 is kept byte for byte: a file renamed to another such name is new.
TEST_F(BaselineCli, ANameThatIsNotUtf8MatchesOnlyItself) {
  std::filesystem::rename(tree.path("tests/test_b.py"), tree.path("tests/test_\xff.py"));
  const Ran made = run({"baseline"});
  ASSERT_EQ(made.status, 0) << made.err;
  // JSON text has to be valid Unicode, so the byte FF is written as `%FF` and the entry is marked
  // with `path_escaped`. The status of 0 from the next check shows that the escaped form is
  // matched with the real file name again.
  EXPECT_NE(made.out.find("\"path\": \"tests/test_%FF.py\",\n      \"path_escaped\": true,"),
            std::string::npos)
      << made.out;
  tree.write("quorvel-baseline.json", made.out);
  EXPECT_EQ(check().status, 0);
  std::filesystem::rename(tree.path("tests/test_\xff.py"), tree.path("tests/test_\xfe.py"));
  const Ran renamed = check();
  EXPECT_EQ(renamed.status, 1);
  // The text report shows the byte in a third form, a literal backslash followed by `xfe`, which
  // is why the backslash is doubled here.
  EXPECT_NE(renamed.out.find("tests/test_\\xfe.py:1:1: QV003 no-assertion"), std::string::npos)
      << renamed.out;
  EXPECT_NE(renamed.out.find("Baseline: 2 findings absorbed, 1 entries matched nothing"),
            std::string::npos)
      << renamed.out;
}

TEST_F(BaselineCli, ConfiguredBaselineMatchesFromASubdirectoryAndForStagedFiles) {
  // The baseline is named in the configuration at the root, and the runs below pass no
  // `--baseline`. Started from `tests`, `check` must still find this file and match entries whose
  // paths begin with `tests/`.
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
  // With the baseline only configured, `stats` and `overview` still count all 3 findings. The same
  // commands given `--baseline` count 0, so the difference comes from the option alone.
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

// Each unusable baseline must end the run with status 2, one error line and an empty standard
// output, also when JSON was asked for. A missing file is an error and is not treated as an empty
// baseline, which would report every known finding as new.
TEST_F(BaselineCli, UnusableBaselineIsFatal) {
  // The `t` could begin the literal `true`, so the parser only fails on the `e` after it. That is
  // why the expected message names column 2 and `te`.
  tree.write("not-json.json", "tests/test_a.py:4:5: QV002\n");
  tree.write("version.json", "{\"version\": 3, \"entries\": []}\n");
  // Version 1 is accepted here, so this document gets past the version check and fails on its
  // entry, which lacks a code. Entries are numbered from 1 in the message.
  tree.write("shape.json", "{\"version\": 1, \"entries\": [{\"path\": \"tests/test_a.py\"}]}\n");
  const std::pair<Args, std::string> cases[] = {
      {{"check", "--baseline", "missing.json"}, "missing.json: No such file or directory"},
      {{"check", "--baseline", "tests"}, "tests: Is a directory"},
      {{"check", "--baseline", "not-json.json"},
       "not-json.json: not JSON: parse error at line 1, column 2: syntax error while parsing "
       "value - invalid literal; last read: 'te'"},
      {{"check", "--baseline", "version.json"},
       "version.json: unsupported version 3 (this quorvel reads versions 1 and 2)"},
      {{"check", "--baseline", "shape.json", "--format", "json"},
       "shape.json: entry 1: \"code\" must be a non-empty string"},
      {{"stats", "--baseline", "shape.json"},
       "shape.json: entry 1: \"code\" must be a non-empty string"},
      {{"overview", "--baseline", "missing.json"}, "missing.json: No such file or directory"},
  };
  for (const auto& [args, cause] : cases) {
    const Ran failed = run(args);
    // In each case the third argument is the baseline's file name, so it serves as the label of a
    // failure.
    EXPECT_EQ(failed.err, "quorvel: error: reading baseline: " + cause + "\n") << args[2];
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.status, 2);
  }

  // A configured baseline is held to the same rule as one given by option. The `baseline` command
  // below succeeds under this same configuration, so a lost file can be regenerated without
  // editing the settings first.
  tree.write("quorvel.toml", "baseline = \"gone.json\"\n");
  const Ran configured = run({"check", "tests"});
  EXPECT_EQ(configured.err,
            "quorvel: error: reading baseline: gone.json: No such file or "
            "directory\n");
  EXPECT_EQ(configured.status, 2);
  // The baseline command itself never reads one.
  EXPECT_EQ(run({"baseline", "tests"}).status, 0);

  // A value of the wrong type fails while the configuration is loaded, before any baseline is
  // involved, so here even the `baseline` command ends with status 2.
  tree.write("quorvel.toml", "baseline = 3\n");
  const Ran bad_config = run({"baseline", "tests"});
  EXPECT_TRUE(bad_config.err.starts_with("quorvel: error: loading configuration: parsing "))
      << bad_config.err;
  EXPECT_EQ(bad_config.status, 2);
}

// Regenerating the baseline while a check reads it truncates and rewrites the file under the
// reader: the check sees some version of the text (or an error about it), never a signal.
TEST_F(BaselineCli, BaselineRewrittenWhileCheckReadsItNeverKillsTheCheck) {
  // The 40,000 entries make about 3 MB, which gives the rewriting process time to change the file
  // in the middle of a read. None of them names a file of the suite, so they absorb nothing.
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
    // Opened without truncation or replacement, so the child keeps changing the very file that a
    // running check may have open. Each round cuts it to zero bytes and writes the full text again
    // from offset 0.
    const int fd = ::open(tree.path("big.json").c_str(), O_WRONLY);
    for (;;) {
      if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, document.data(), document.size(), 0) !=
                                         static_cast<ssize_t>(document.size())) {
        ::_exit(1);
      }
    }
  }
  // Two outcomes are accepted: an error about reading the baseline with status 2, or a completed
  // check with status 1, because the suite's own findings are not covered. The loop uses EXPECT
  // and not ASSERT, as an early return would skip the kill below and leave the child running.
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

// A suite as it was baselined, and edits a developer makes to it afterwards.
constexpr const char* kImport = "import time\n\n\n";
constexpr const char* kPlain = "def test_plain():\n    value = compute()\n    assert value\n\n\n";
constexpr const char* kWaits = "def test_waits():\n    time.sleep(1)\n    assert done()\n\n\n";
// Holds a sleep with the same message as the one in kWaits, and a loop. That loop is the known
// QV001 finding which the version 1 case plays off against a new `if`.
constexpr const char* kWaitsToo =
    "def test_waits_too():\n    time.sleep(1)\n    for x in range(3):\n        check(x)\n"
    "    assert done()\n\n\n";
// Comes last in the suite and has no blank lines at its end, so text appended to the suite
// continues this test method.
constexpr const char* kRoulette =
    "class TestReport:\n    def test_roulette(self):\n        result = compute()\n"
    "        assert result.a\n        assert result.b == 1\n        assert len(result.c) == 2\n"
    "        assert other.d\n        assert other.e\n        assert other.f\n";
constexpr const char* kPlainWithIf =
    "def test_plain():\n    value = compute()\n    if value:\n        log(value)\n"
    "    assert value\n\n\n";

// One row of the table below. The two expected lists differ when the manifest of changed lines
// hides a finding or alters which of several equal findings is the one reported.
struct Edit {
  std::string name;
  std::string suite;                  // the edited tests/test_suite.py
  std::string changed;                // the manifest of the edited lines
  std::vector<std::string> reported;  // "LINE:COLUMN CODE" with --baseline alone
  std::vector<std::string> gated;     // ... and with the manifest too
  bool version_1 = false;             // baselined with a version 1 document
};

// "LINE:COLUMN CODE" of each finding of a text report, and of its JSON and SARIF forms.
std::vector<std::string> text_findings(const std::string& out) {
  std::vector<std::string> found;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // Only the manifest's file is linted, and shown relative to itself.
    const std::size_t name = line.find("test_suite.py:");
    if (name == std::string::npos) continue;
    const std::string rest = line.substr(name + std::string("test_suite.py:").size());
    // The first colon followed by a space ends the position, as the colon between line and column
    // has no space. From `6:5: QV001 ...` this takes `6:5` and the five characters of the code,
    // giving `6:5 QV001`.
    const std::size_t colon = rest.find(": ");
    found.push_back(rest.substr(0, colon) + " " + rest.substr(colon + 2, 5));
  }
  return found;
}

std::vector<std::string> json_findings(const std::string& out) {
  std::vector<std::string> found;
  for (const nlohmann::json& finding : nlohmann::json::parse(out)) {
    found.push_back(std::to_string(finding["line"].get<int>()) + ":" +
                    std::to_string(finding["column"].get<int>()) + " " +
                    finding["code"].get<std::string>());
  }
  return found;
}

std::vector<std::string> sarif_findings(const std::string& out) {
  std::vector<std::string> found;
  // The parsed log needs a name of its own. The loop below runs over a reference into it, and in
  // C++20 a temporary used inside such a chain of `[]` would be destroyed before the first pass.
  const nlohmann::json log = nlohmann::json::parse(out);
  for (const nlohmann::json& result : log["runs"][0]["results"]) {
    const nlohmann::json& region = result["locations"][0]["physicalLocation"]["region"];
    found.push_back(std::to_string(region["startLine"].get<int>()) + ":" +
                    std::to_string(region["startColumn"].get<int>()) + " " +
                    result["ruleId"].get<std::string>());
  }
  return found;
}

// By line: import 1 to 3, plain test 4 to 8, first sleeping test 9 to 13, second 14 to 20, class
// from 21. The known sleeps are thus on 10 and 15. It must be defined before kEdits, whose
// initialisers read it, as objects in one source file are initialised in order.
const std::string kSuite = std::string(kImport) + kPlain + kWaits + kWaitsToo + kRoulette;

const Edit kEdits[] = {
    {"new_if_in_a_plain_test",
     std::string(kImport) + kPlainWithIf + kWaits + kWaitsToo + kRoulette,
     "tests/test_suite.py:6-7\n",
     {"6:5 QV001"},
     {"6:5 QV001"}},
    {"new_test_with_a_known_message",
     std::string(kImport) + "def test_new():\n    time.sleep(2)\n    assert done()\n\n\n" + kPlain +
         kWaits + kWaitsToo + kRoulette,
     "tests/test_suite.py:4-8\n",
     {"5:5 QV002"},
     {"5:5 QV002"}},
    {"roulette_assertion_given_a_message",
     std::regex_replace(kSuite, std::regex("result.b == 1"), "result.b == 1, 'b'"),
     "tests/test_suite.py:26-26\n",
     {},
     {}},
    {"roulette_given_one_more_assertion",
     kSuite + "        assert other.g\n",
     "tests/test_suite.py:31-31\n",
     {},
     {}},
    // Of two tests with the same message, the one that gains a sleep has it reported; told
    // the edited line, the report points at it.
    {"one_of_two_tests_with_one_message_gains_a_sleep",
     std::string(kImport) + kPlain + "def test_waits():\n    time.sleep(0.5)\n    time.sleep(1)\n" +
         "    assert done()\n\n\n" + kWaitsToo + kRoulette,
     "tests/test_suite.py:10-10\n",
     {"11:5 QV002"},
     {"10:5 QV002"}},
    {"renamed_test",
     std::regex_replace(kSuite, std::regex("test_waits\\("), "test_waited("),
     "tests/test_suite.py:9-9\n",
     {"10:5 QV002"},
     {}},
    {"moved_test",
     std::string(kImport) + kPlain + kWaitsToo + kWaits + kRoulette,
     "tests/test_suite.py:9-20\n",
     {},
     {}},
    // A version 1 document is matched by path, code and message, as it was written for: the
    // known branch absorbs the new one, and the known one is reported unless the edited
    // lines are given.
    {"version_1_new_if_in_a_plain_test",
     std::string(kImport) + kPlainWithIf + kWaits + kWaitsToo + kRoulette,
     "tests/test_suite.py:6-7\n",
     {"18:5 QV001"},
     {"6:5 QV001"},
     true},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of `Edit`.
// It makes a failure show the row's name in place of the whole struct.
void PrintTo(const Edit& edit, std::ostream* out) { *out << edit.name; }

class BaselineEdits : public ::testing::TestWithParam<Edit> {};

// The baseline is made from the unedited suite and the edit is written over it only afterwards, so
// anything reported comes from comparing the two. Each row is then checked in three formats, first
// with the baseline alone and then with the manifest as well.
TEST_P(BaselineEdits, ReportWhatTheEditBroughtAndOnlyThat) {
  const Edit& edit = GetParam();
  TempTree tree;
  tree.write("tests/test_suite.py", kSuite);
  const Ran made = run_quorvel({"baseline"}, {.cwd = tree.root()});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string document = made.out;
  if (edit.version_1) {
    // Turns the fresh document into a version 1 one by changing the number and deleting each
    // `test` line together with the newline before it. Entries are then left with path, code,
    // message and count.
    document = std::regex_replace(document, std::regex("\"version\": 2"), "\"version\": 1");
    document = std::regex_replace(document, std::regex("\n *\"test\": \"[^\"]*\","), "");
  }
  tree.write("quorvel-baseline.json", document);
  tree.write("tests/test_suite.py", edit.suite);
  tree.write("changed.txt", edit.changed);

  for (const bool gated : {false, true}) {
    Args args = {"check", "--baseline", "quorvel-baseline.json"};
    if (gated) args.insert(args.end(), {"--changed-lines", "changed.txt"});
    const std::vector<std::string>& expected = gated ? edit.gated : edit.reported;
    const Ran text = run_quorvel(args, {.cwd = tree.root()});
    EXPECT_EQ(text_findings(text.out), expected) << (gated ? "gated\n" : "") << text.out;
    EXPECT_EQ(text.status, expected.empty() ? 0 : 1) << text.err;
    for (const std::string format : {"json", "sarif"}) {
      Args formatted = args;
      formatted.insert(formatted.end(), {"--format", format});
      const Ran ran = run_quorvel(formatted, {.cwd = tree.root()});
      EXPECT_EQ(format == "json" ? json_findings(ran.out) : sarif_findings(ran.out), expected)
          << format << (gated ? " gated" : "");
    }
  }
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Edits, BaselineEdits, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return info.param.name; });

TEST(BaselineHelp, TheCommandAndOptionAreListedAfterTheFixedOnes) {
  const std::string top = run_quorvel({"--help"}).out;
  // Compares where each word first appears in the help text, so mentioning `baseline` ahead of
  // `overview` would fail this test.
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

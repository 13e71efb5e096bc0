/*
 * Runs the `suggest-config` command on copies of fixture suites and on small trees written for one
 * test, and checks the configuration block it prints, its warnings and its exit status. The
 * printed text is reduced by summary() to the before and after counts and by active_entries() to
 * the proposed values with their evidence, so most tests compare short lists instead of whole
 * outputs. Several tests then save the output as pyproject.toml and run `check` or
 * `suggest-config` again, which shows that the block is valid configuration and that its counts
 * come true.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

// A copy of one of the fixture suites, which are projects of their own.
class Suite {
 public:
  // The contents of the fixture folder land directly in the root of the temporary tree, so a test
  // may write configuration files there without touching the sources. A name that matches no
  // folder makes the copy throw, which fails the test.
  explicit Suite(const std::string& name) {
    std::filesystem::copy(
        std::filesystem::path(QUORVEL_SOURCE_DIR) / "tests/fixtures/suggest" / name, tree.root(),
        std::filesystem::copy_options::recursive);
  }

  // Runs with the tree's root as working directory, which is why expected paths such as
  // `tests/test_routes.py` are relative to it.
  Ran run(const Args& args) const { return run_quorvel(args, {.cwd = tree.root()}); }

  TempTree tree;
};

// The "CODE name: now -> then" lines of the summary.
std::vector<std::string> summary(const std::string& out) {
  std::vector<std::string> lines;
  // regex_match needs the whole line to fit. `#   QV003 no-assertion: 2 -> 1` yields `QV003
  // no-assertion: 2 -> 1`, while the heading `# Findings now -> with this configuration applied:`
  // has one space after the sign and no code, and is skipped.
  const std::regex line(R"(^#   (QV\d{3} [a-z-]+: \d+ -> \d+)$)");
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) lines.push_back(match[1]);
  }
  return lines;
}

// The entries of the block's lists and its single values that are not commented out, with
// their evidence.
std::vector<std::string> active_entries(const std::string& out) {
  std::vector<std::string> entries;
  // A list entry is indented by four spaces and starts with its quote. A commented-out one has `#
  // ` between the indent and the quote, so it does not match. The raw string needs the delimiter
  // `re` because the pattern itself contains `)"`, which would end a plain raw string.
  const std::regex entry(R"re(^    "([^"]*)",  # (.*)$)re");
  // A single value starts in the first column: `docstrings = false  # 1 finding is a docstring`
  // splits into the assignment and its evidence. A line that opens a list, such as `extra_helpers
  // = [`, has no evidence behind it and does not match.
  const std::regex value(R"re(^([a-z_]+ = [^#]*[^ #])  # (.*)$)re");
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    // Both patterns have two groups, and the second is tried just when the first fails, so `match`
    // holds the name and the evidence whichever one fitted.
    if (std::regex_match(text, match, entry) || std::regex_match(text, match, value))
      entries.push_back(match[1].str() + " | " + match[2].str());
  }
  return entries;
}

// Cuts each entry at its first ` | ` and drops the evidence. For a setting the name is the whole
// assignment, such as `docstrings = false`. Being a set, the result ignores order and duplicates;
// tests that care about either compare active_entries() directly.
std::set<std::string> names(const std::vector<std::string>& entries) {
  std::set<std::string> found;
  for (const std::string& entry : entries) found.insert(entry.substr(0, entry.find(" | ")));
  return found;
}

// The no-assertion and mystery-guest lines of a `check` report.
std::string no_assertion_and_mystery_guest(const Ran& checked) {
  std::string findings;
  std::istringstream in(checked.out);
  for (std::string text; std::getline(in, text);) {
    // The colon before and the space after tie the match to the place of the code in a finding
    // line, so the closing count of findings is left out. Lines keep the order of the report.
    if (text.find(": QV003 ") != std::string::npos || text.find(": QV005 ") != std::string::npos) {
      findings += text + "\n";
    }
  }
  return findings;
}

// One fixture suite with what the command must say about it. The fields are checked in two steps:
// the first three expectations against the first run, and `left_after` against a `check` made once
// the suggested block is in place.
struct SuiteCase {
  // Names the fixture folder and also the test instance, so it must be unique and made of letters,
  // digits and underscores, as GoogleTest requires of such names.
  std::string suite;
  // Must equal the printed lines in order. In these rows QV003 and QV005 are listed even at `0 ->
  // 0`; the other rules shown are ones whose count changes.
  std::vector<std::string> summary;
  std::vector<std::string> suggested;  // the names of the active entries
  std::vector<std::string> review;     // what is only listed commented out
  std::string left_after;              // the QV003 and QV005 findings of check with the block
};

// The findings in `left_after` carry line and column numbers of the fixture files, so an edit that
// moves lines in a fixture has to be followed here. The numbers of a row must also agree with each
// other: for webapp the summary ends at 1 and 3, and `left_after` lists one QV003 and three QV005
// lines.
const SuiteCase kSuites[] = {
    {"webapp",
     {"QV003 no-assertion: 2 -> 1", "QV005 mystery-guest: 15 -> 3"},
     // Routes are silenced by `absolute_paths`, which leaves the callees nothing to remove.
     {"check_ok", "example.com", "example.net", "example.org", "absolute_paths = \"system\""},
     {},
     // An exception built and never raised, a real host fetched, a real /etc file opened, a
     // Path, which is left to the user.
     "tests/test_routes.py:51:1: QV003 no-assertion: test has no assertion\n"
     "tests/test_routes.py:56:20: QV005 mystery-guest: test contains hardcoded external "
     "resource: \"https://pypi.org/simple/\"\n"
     "tests/test_routes.py:61:15: QV005 mystery-guest: test contains hardcoded external "
     "resource: \"/etc/webapp/settings.ini\"\n"
     "tests/test_routes.py:66:17: QV005 mystery-guest: test contains hardcoded external "
     "resource: \"/var/www/static\"\n"},
    {"pytester_style",
     {"QV003 no-assertion: 5 -> 1", "QV005 mystery-guest: 0 -> 0"},
     {"fnmatch_lines", "re_match_lines"},
     {"no_fnmatch_line"},
     "tests/test_cli.py:21:1: QV003 no-assertion: test has no assertion\n"},
    {"checks",
     {"QV003 no-assertion: 12 -> 5", "QV005 mystery-guest: 0 -> 0"},
     {"check_all", "check_roundtrip", "verify_schema"},
     {"expect_sorted"},
     // An exception built and never raised, a helper unknown to the project, one without an
     // assertion, code under test that checks its own input, a helper that raises ValueError.
     "codec/tests/test_codec.py:33:1: QV003 no-assertion: test has no assertion\n"
     "codec/tests/test_codec.py:37:1: QV003 no-assertion: test has no assertion\n"
     "codec/tests/test_codec.py:41:1: QV003 no-assertion: test has no assertion\n"
     "codec/tests/test_codec.py:45:1: QV003 no-assertion: test has no assertion\n"
     "codec/tests/test_codec.py:49:1: QV003 no-assertion: test has no assertion\n"},
    {"measured",
     {"QV003 no-assertion: 4 -> 1", "QV005 mystery-guest: 8 -> 2"},
     {"benchmark", "absolute_paths = \"system\"", "docstrings = false"},
     {},
     // A test that checks nothing without measuring, a real host fetched, a system file read.
     "tests/test_links.py:34:20: QV005 mystery-guest: test contains hardcoded external "
     "resource: \"https://pypi.org/simple/\"\n"
     "tests/test_links.py:39:15: QV005 mystery-guest: test contains hardcoded external "
     "resource: \"/etc/hosts\"\n"
     "tests/test_speed.py:19:1: QV003 no-assertion: test has no assertion\n"},
    {"pytest_plugin",
     {"QV003 no-assertion: 6 -> 1", "QV005 mystery-guest: 0 -> 0"},
     {"assertoutcome", "fnmatch_lines", "no_fnmatch_line", "re_match_lines_random", "raises"},
     {},
     // A run whose outcome nobody checks.
     "tests/test_plugin.py:29:1: QV003 no-assertion: test has no assertion\n"},
    {"factories",
     {"QV003 no-assertion: 6 -> 4", "QV005 mystery-guest: 0 -> 0"},
     {"check_sorted", "raises"},
     {},
     // Factories that only check their input, a generic name whose definition asserts, and a
     // test that only runs another test: each checks nothing the test did.
     "tests/test_orders.py:10:1: QV003 no-assertion: test has no assertion\n"
     "tests/test_orders.py:14:1: QV003 no-assertion: test has no assertion\n"
     "tests/test_orders.py:18:1: QV003 no-assertion: test has no assertion\n"
     "tests/test_orders.py:27:1: QV003 no-assertion: test has no assertion\n"},
    {"mockserver",
     {"QV003 no-assertion: 0 -> 0", "QV005 mystery-guest: 5 -> 1"},
     {"absolute_paths = \"system\"", "url"},
     {},
     // A system file read.
     "tests/test_client.py:25:15: QV005 mystery-guest: test contains hardcoded external "
     "resource: \"/etc/hosts\"\n"},
    {"uncollected",
     {"QV002 sleep-in-test: 1 -> 0", "QV003 no-assertion: 3 -> 1", "QV005 mystery-guest: 0 -> 0",
      "QV007 empty-test: 1 -> 0"},
     {"**/fixtures/**", "doc/**", "tests/example_scripts/**", "tests/manual/**"},
     {},
     "tests/test_core.py:8:1: QV003 no-assertion: test has no assertion\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SuiteCase. Without it, a failing case would be shown as a dump of the bytes of the struct
// instead of the suite's name.
void PrintTo(const SuiteCase& suite_case, std::ostream* out) { *out << suite_case.suite; }

// Holds no state of its own: each instance copies its suite afresh, so the files one case writes
// cannot reach another.
class SuggestConfigSuites : public ::testing::TestWithParam<SuiteCase> {};

// Works in three steps that depend on their order: suggest on the untouched suite, save the output
// as its pyproject.toml and check what is left, then suggest again and expect nothing beyond what
// is configured.
TEST_P(SuggestConfigSuites, SuggestsWhatTheSuiteShowsAndKeepsTheRealSmells) {
  const SuiteCase& expected = GetParam();
  const Suite suite(expected.suite);
  const Ran suggested = suite.run({"suggest-config"});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  EXPECT_EQ(suggested.err, "");
  EXPECT_EQ(summary(suggested.out), expected.summary) << suggested.out;
  // Compared as sets, so this does not pin the order or the evidence;
  // MergesWithTheConfigurationInUseAndNamesItsFile does that for one suite.
  EXPECT_EQ(names(active_entries(suggested.out)),
            std::set<std::string>(expected.suggested.begin(), expected.suggested.end()))
      << suggested.out;
  // active_entries() skips commented-out lines, so these names are looked for in the raw output,
  // together with their indent and the `review` mark.
  for (const std::string& name : expected.review) {
    EXPECT_NE(suggested.out.find("    # \"" + name + "\",  # review: "), std::string::npos)
        << name << "\n"
        << suggested.out;
  }
  // The words `a new file` hold as long as the fixture has no pyproject.toml of its own. That is
  // also what lets the complete output serve as the file below: its remarks are TOML comments.
  EXPECT_NE(suggested.out.find("# Paste into pyproject.toml (a new file), in the [tool.quorvel] "
                               "table.\n"),
            std::string::npos)
      << suggested.out;

  // The summary is what the rules report once the block is applied, and applying it again
  // suggests nothing new.
  suite.tree.write("pyproject.toml", suggested.out);
  EXPECT_EQ(no_assertion_and_mystery_guest(suite.run({"check"})), expected.left_after);
  const Ran again = suite.run({"suggest-config"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(names(active_entries(again.out)), names(active_entries(suggested.out))) << again.out;
  // Evidence other than `configured` would mean that the second run still found something to
  // propose, or did not read the block it was given.
  for (const std::string& entry : active_entries(again.out)) {
    EXPECT_TRUE(entry.ends_with(" | configured")) << entry;
  }
  for (const std::string& line : summary(again.out)) {
    // The submatches point into `line`, which outlives the lambda, so they may be returned; they
    // do not depend on the temporary regex. For `QV003 no-assertion: 1 -> 1` the groups are `1`
    // and `1`. Both must be equal because the current configuration is already the suggested one.
    const std::smatch counts = [&] {
      std::smatch match;
      std::regex_search(line, match, std::regex(R"((\d+) -> (\d+))"));
      return match;
    }();
    EXPECT_EQ(counts[1], counts[2]) << line;
  }
}

// The last argument names each instance after its suite instead of its index, so one suite can be
// picked with a test filter and a failure says which fixture to open.
INSTANTIATE_TEST_SUITE_P(Fixtures, SuggestConfigSuites, ::testing::ValuesIn(kSuites),
                         [](const auto& info) { return info.param.suite; });

// Adds up the summaries of the fixture suites and allows at most 40 percent of the findings to
// remain. By the table above, QV003 goes from 38 to 14 and QV005 from 28 to 6. A new fixture made
// of real smells raises the remainder and can push a rule over the limit.
TEST(SuggestConfig, TogetherTheSuggestionsRemoveMostNoAssertionAndMysteryGuestFindings) {
  std::map<std::string, std::pair<std::size_t, std::size_t>> counts;  // rule: before, after
  for (const SuiteCase& suite_case : kSuites) {
    const Suite suite(suite_case.suite);
    // summary() returns strings of its own, so the loop does not depend on the temporary run
    // result it was computed from.
    for (const std::string& line : summary(suite.run({"suggest-config"}).out)) {
      std::smatch match;
      ASSERT_TRUE(std::regex_search(line, match, std::regex(R"(^(QV\d+) .*: (\d+) -> (\d+)$)")))
          << line;
      // Indexing the map creates a pair of zeros for a rule seen for the first time, so the sums
      // need no setup. Rules other than the two checked below are collected too and then ignored.
      counts[match[1]].first += std::stoul(match[2]);
      counts[match[1]].second += std::stoul(match[3]);
    }
  }
  for (const std::string code : {"QV003", "QV005"}) {
    const auto [before, after] = counts[code];
    // With no findings before, the limit below would read 0 <= 0 and pass without showing
    // anything, so an empty sum has to fail here.
    ASSERT_GT(before, 0u) << code;
    // Multiplying both sides keeps the 40 percent limit in whole numbers: for QV003, 14 * 10 = 140
    // against 38 * 4 = 152.
    EXPECT_LE(after * 10, before * 4) << code << ": " << after << " of " << before << " left";
  }
}

TEST(SuggestConfig, MergesWithTheConfigurationInUseAndNamesItsFile) {
  const Suite suite("checks");
  // Two of the helpers are configured from the start, among them `expect_sorted`, which the table
  // above has as a review entry for this suite. The count therefore begins at 6 instead of 12 and
  // ends at 4 instead of 5. The two QV005 lists must be carried over although the suite has no
  // finding of that rule.
  suite.tree.write("quorvel.toml",
                   "[rules.QV003]\nextra_helpers = [\"check_roundtrip\", \"expect_sorted\"]\n"
                   "[rules.QV005]\nallowed_prefixes = [\"/srv/data/\"]\n"
                   "extra_pure_callees = [\"parse_locator\"]\n");
  const Ran suggested = suite.run({"suggest-config"});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  EXPECT_EQ(summary(suggested.out), (std::vector<std::string>{"QV003 no-assertion: 6 -> 4",
                                                              "QV005 mystery-guest: 0 -> 0"}));
  // The file already exists, so the line lacks the `(a new file)` remark, and it names
  // quorvel.toml instead of pyproject.toml.
  EXPECT_NE(suggested.out.find("# Paste into quorvel.toml.\n"), std::string::npos) << suggested.out;
  // In quorvel.toml the tables stand at the top level. A `[tool.quorvel` prefix, as used for
  // pyproject.toml, would put them in the wrong place, which the next check rules out.
  EXPECT_NE(suggested.out.find("\n[rules.QV003]\nextra_helpers = [\n"), std::string::npos)
      << suggested.out;
  EXPECT_EQ(suggested.out.find("[tool.quorvel"), std::string::npos) << suggested.out;
  const std::vector<std::string> entries = active_entries(suggested.out);
  // Order counts here: within a list the configured values come first, as they were written, and
  // new ones follow; QV003 entries precede those of QV005. Each of the two new helpers clears one
  // test, which accounts for the step from 6 to 4.
  const std::vector<std::string> expected = {
      "check_roundtrip | configured",
      "expect_sorted | configured",
      "check_all | asserts; defined at codec/testing.py:10; called by 1 test reported without "
      "an assertion",
      "verify_schema | asserts; defined at codec/testing.py:15; called by 1 test reported "
      "without an assertion",
      "/srv/data/ | configured",
      "parse_locator | configured",
  };
  EXPECT_EQ(entries, expected) << suggested.out;
}

// Weighs what a helper gains against what it costs. Here `check_sum` would clear one QV003 finding
// and uncover one QV001 finding, so nothing is won and it must not be active. The next test has
// the same loop with more callers, where the balance tips the other way.
TEST(SuggestConfig, AHelperThatWouldMakeAFindingAppearIsLeftOut) {
  TempTree tree;
  // In a test without an assertion, a loop of side-effect calls is exempt from
  // conditional-test-logic; with `check_sum` an assertion, it is not.
  tree.write("tests/conftest.py", "def check_sum(values):\n    assert sum(values) > 0\n");
  tree.write("tests/test_sum.py",
             "def test_sums():\n    for values in ([1], [2]):\n        prepare(values)\n"
             "    check_sum([1])\n");
  const Ran suggested = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  // The count stays at 1 because the summary covers active entries, and the one candidate is left
  // out.
  EXPECT_EQ(summary(suggested.out),
            (std::vector<std::string>{"QV003 no-assertion: 1 -> 1", "QV005 mystery-guest: 0 -> 0"}))
      << suggested.out;
  EXPECT_NE(suggested.out.find("    # \"check_sum\",  # left out: makes a QV001 finding appear at "
                               "tests/test_sum.py:2\n"),
            std::string::npos)
      << suggested.out;
  EXPECT_TRUE(active_entries(suggested.out).empty()) << suggested.out;
}

// A helper that takes more tests out of the no-assertion findings than it makes findings appear
// stays, and says what appears: the smell of a test that branches was hidden while it did not
// assert.
TEST(SuggestConfig, AHelperThatRemovesMoreThanItMakesAppearStaysWithWhatAppears) {
  // Three tests call `check_sum`, and one of them loops. Making it a helper removes 3 QV003
  // findings and adds 1 QV001 finding.
  TempTree tree;
  tree.write("tests/conftest.py", "def check_sum(values):\n    assert sum(values) > 0\n");
  tree.write("tests/test_sum.py",
             "def test_sums():\n    for values in ([1], [2]):\n        prepare(values)\n"
             "    check_sum([1])\n\n\ndef test_one():\n    check_sum([1])\n\n\n"
             "def test_two():\n    check_sum([2])\n");
  const Ran suggested = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  // QV001 gets a line of its own because its count changes, even though it rises.
  EXPECT_EQ(summary(suggested.out),
            (std::vector<std::string>{"QV001 conditional-test-logic: 0 -> 1",
                                      "QV003 no-assertion: 3 -> 0", "QV005 mystery-guest: 0 -> 0"}))
      << suggested.out;
  // The cost is appended to the usual evidence after a semicolon, so an active entry still tells
  // the user about the finding it brings.
  EXPECT_NE(suggested.out.find("    \"check_sum\",  # asserts; defined at tests/conftest.py:1; "
                               "called by 3 tests reported without an assertion; makes a QV001 "
                               "finding appear at tests/test_sum.py:2\n"),
            std::string::npos)
      << suggested.out;
  tree.write("pyproject.toml", suggested.out);
  const Ran checked = run_quorvel({"check"}, {.cwd = tree.root()});
  EXPECT_NE(checked.out.find("tests/test_sum.py:2:5: QV001 "), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("1 finding"), std::string::npos) << checked.out;
}

// A setting is proposed only where it removes findings and never where it would silence a path
// on the machine; one already configured is kept as it is.
TEST(SuggestConfig, PrecisionSettingsAreProposedOnlyWhereTheyFit) {
  struct Case {
    std::string test_file;
    std::string configuration;  // a quorvel.toml, if any
    // The single-value settings expected to be active, with their evidence and in printed order;
    // empty when none may be proposed.
    std::vector<std::string> values;
  };
  // The counts in the evidence follow from the paths in each test. In the third case `//div` and
  // `/html/body` are neither system paths nor file arguments, while `/etc/hosts` is a system path:
  // 2 of 3. In the fourth, `/data/x` is an argument of `open`, so just `//div` is left: 1 of 3.
  // The last case has both settings configured, and they are kept without any finding to justify
  // them.
  const Case cases[] = {
      {"def test_a():\n    \"\"\"https://github.com/o/r/issues/1\"\"\"\n    assert run()\n",
       "",
       {"docstrings = false | 1 finding is a docstring"}},
      // This docstring may name what the test reads, so docstrings stay examined.
      {"def test_a():\n    \"\"\"https://github.com/o/r/issues/1\"\"\"\n    assert run()\n"
       "def test_b():\n    \"\"\"/etc/app.conf is read at start.\"\"\"\n    assert run()\n",
       "",
       {}},
      {"def test_a():\n    assert find('//div') and find('/html/body')\n"
       "    assert read('/etc/hosts')\n",
       "",
       {"absolute_paths = \"system\" | 2 of 3 reported absolute paths name no system or user "
        "root and no file call's argument"}},
      // The setting leaves the paths that name places on the machine reported.
      {"def test_a():\n    assert find('//div') and read('/etc/hosts') and open('/data/x')\n",
       "",
       {"absolute_paths = \"system\" | 1 of 3 reported absolute paths name no system or user "
        "root and no file call's argument"}},
      {"def test_a():\n    assert find('//div')\n",
       "[rules.QV005]\nabsolute_paths = \"system\"\ndocstrings = false\n",
       {"absolute_paths = \"system\" | configured", "docstrings = false | configured"}},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.write("tests/test_a.py", c.test_file);
    // An empty configuration writes no file at all, so those cases run with defaults instead of
    // with an empty quorvel.toml.
    if (!c.configuration.empty()) tree.write("quorvel.toml", c.configuration);
    const Ran suggested = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
    ASSERT_EQ(suggested.status, 0) << suggested.err;
    std::vector<std::string> values;
    for (const std::string& entry : active_entries(suggested.out)) {
      // Keeps settings and drops list entries, which the command may propose as well and which are
      // not at issue here. Evidence that quotes a `testpaths = ` line would also pass this filter,
      // but no case has a pytest configuration.
      if (entry.find(" = ") != std::string::npos) values.push_back(entry);
    }
    EXPECT_EQ(values, c.values) << suggested.out;
  }
}

// A callee named like a file-system function would also silence that function's system
// paths, and is never suggested; a loopback host is.
TEST(SuggestConfig, FileSystemNamesAreNeverSuggestedAndLoopbackHostsAre) {
  TempTree tree;
  // `route.replace` and `base.join` take strings that merely look like paths, and alone they would
  // make good candidates for harmless callees. The last test shows the danger: a callee is listed
  // by its bare name, so allowing `replace` would also hide the `/etc` paths given to
  // `os.replace`.
  tree.write("tests/test_a.py",
             "import os\n\n"
             "def test_moves(route):\n    assert route.replace('/home/old', '/home/new')\n\n"
             "def test_joins(base):\n    assert base.join('/home/x')\n\n"
             "def test_serves():\n    assert fetch('http://localhost:8000/x')\n\n"
             "def test_backs_up():\n    os.replace('/etc/app.conf', '/etc/app.conf.bak')\n"
             "    assert os.path.exists('/etc/app.conf.bak')\n");
  const Ran suggested = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  // Compared as a complete list, so the loopback host has to be the sole active entry.
  EXPECT_EQ(active_entries(suggested.out),
            (std::vector<std::string>{
                "localhost | loopback: reaches only a server the test starts; 1 finding"}))
      << suggested.out;
  // Searches the whole output because active_entries() would not show a commented-out line: these
  // names must not even be offered for review.
  EXPECT_EQ(suggested.out.find("\"replace\""), std::string::npos) << suggested.out;
  EXPECT_EQ(suggested.out.find("\"join\""), std::string::npos) << suggested.out;
}

// A helper of one test module is no helper in another, where the name is imported from
// elsewhere or may come from a module imported whole.
TEST(SuggestConfig, ATestModulesHelperCalledElsewhereIsOnlyListedForReview) {
  // The second module calls `repeat` under three conditions: imported by name from elsewhere,
  // possibly supplied by a star import, and not imported at all. The outcome must be the same each
  // time.
  for (const std::string import :
       {"from itertools import repeat", "from itertools import *", "import glob"}) {
    TempTree tree;
    tree.write("tests/test_timer.py",
               "def repeat(measure):\n    assert measure() > 0\n\n"
               "def test_timer():\n    repeat(lambda: 1)\n");
    tree.write("tests/test_iter.py",
               import + "\n\ndef test_repeat_runs():\n    list(repeat(None, 3))\n");
    const Ran suggested = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
    ASSERT_EQ(suggested.status, 0) << suggested.err;
    // Neither finding goes away, not even that of test_timer.py, which calls its own asserting
    // `repeat`. A helper is configured by name alone, so listing it would also clear
    // `list(repeat(None, 3))` in test_iter.py, which checks nothing.
    EXPECT_EQ(summary(suggested.out), (std::vector<std::string>{"QV003 no-assertion: 2 -> 2",
                                                                "QV005 mystery-guest: 0 -> 0"}))
        << import << "\n"
        << suggested.out;
    // The review line says where the definition asserts and why that is not enough, so the user
    // can judge the name.
    EXPECT_NE(suggested.out.find("    # \"repeat\",  # review: asserts where defined, at "
                                 "tests/test_timer.py:1, but also called by tests of other files"),
              std::string::npos)
        << import << "\n"
        << suggested.out;
    EXPECT_TRUE(active_entries(suggested.out).empty()) << suggested.out;
  }
}

// Folders are excluded only where pytest collects nothing: not a parent of what testpaths
// names, and not a project with its own pytest configuration. Applied, the block leaves the
// collected tests linted.
TEST(SuggestConfig, ExclusionsNeverHideWhatPytestCollects) {
  TempTree tree;
  // The leading `./` and the trailing slash must not stop the value from matching the folder
  // tests/unit.
  tree.write("pytest.ini", "[pytest]\ntestpaths = ./tests/unit/\n");
  tree.write("tests/unit/test_u.py", "def test_u():\n    pass\n");
  tree.write("tests/integration/test_i.py", "def test_i():\n    pass\n");
  tree.write("tests/test_top.py", "def test_top():\n    pass\n");
  // The folder lies outside the root's `testpaths`, but its own pytest table makes it a project of
  // its own, so its tests count as collected and the folder must not be excluded.
  tree.write("plugin/pyproject.toml", "[tool.pytest]\ntestpaths = [\"checks\"]\n");
  tree.write("plugin/checks/test_p.py", "def test_p():\n    pass\n");
  const Ran suggested = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  EXPECT_EQ(suggested.err, "");
  std::vector<std::string> excluded;
  for (const std::string& entry : active_entries(suggested.out)) {
    // Picks the exclusions by their evidence, so other kinds of suggestion do not disturb the
    // comparison.
    if (entry.find("pytest never collects it") != std::string::npos) excluded.push_back(entry);
  }
  EXPECT_EQ(excluded, (std::vector<std::string>{
                          "tests/integration/** | pytest never collects it: `testpaths = "
                          "./tests/unit/` in pytest.ini:2; 2 findings",
                          "tests/test_top.py | pytest never collects it: `testpaths = "
                          "./tests/unit/` in pytest.ini:2; 2 findings",
                      }))
      << suggested.out;
  // Four empty tests give 4 findings for each of the two rules, and the two excluded files take 2
  // from each.
  EXPECT_EQ(summary(suggested.out),
            (std::vector<std::string>{"QV003 no-assertion: 4 -> 2", "QV005 mystery-guest: 0 -> 0",
                                      "QV007 empty-test: 4 -> 2"}))
      << suggested.out;
  // With the block applied, test_u.py and test_p.py must still be linted. Two findings in each of
  // them make the `4 findings in 2 files` checked at the end.
  tree.write("pyproject.toml", suggested.out);
  const Ran checked = run_quorvel({"check", "."}, {.cwd = tree.root()});
  EXPECT_NE(checked.out.find("tests/unit/test_u.py:1:1: QV003"), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("plugin/checks/test_p.py:1:1: QV003"), std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("4 findings in 2 files"), std::string::npos) << checked.out;
}

TEST(SuggestConfig, APytestConfigurationThatCannotBeReadIsWarnedOf) {
  TempTree tree;
  // The byte 0xE9 followed by a newline is not valid UTF-8. The returned path is kept because the
  // warning prints it in full.
  const std::filesystem::path ini = tree.write("pytest.ini", "[pytest]\ntestpaths = caf\xe9\n");
  tree.write("tests/test_a.py", "def test_a():\n    pass\n");
  tree.write("doc/test_b.py", "def test_b():\n    pass\n");
  const Ran suggested = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  // An unreadable pytest configuration is no reason to fail: the run exits with 0, but says that
  // it gives up on exclusions, since it cannot tell what pytest collects. The doc folder is there
  // as something that might otherwise be proposed.
  EXPECT_EQ(suggested.err, "quorvel: warning: reading " + ini.string() +
                               ": stream did not contain valid UTF-8; no folder is proposed for "
                               "exclusion\n");
  EXPECT_EQ(suggested.out.find("pytest never collects it"), std::string::npos) << suggested.out;
}

// Just `tests` is scanned, yet the helper is defined under src. The lookup of definitions must
// therefore reach beyond the given paths, and the evidence must name the file from the folder that
// holds pyproject.toml.
TEST(SuggestConfig, EvidenceNamesFilesFromTheProjectsRoot) {
  TempTree tree;
  tree.write("pyproject.toml", "[project]\nname = \"shop\"\n");
  tree.write("src/shop/testing.py", "def check_total(order):\n    assert order.total > 0\n");
  tree.write("tests/test_a.py", "def test_total(order):\n    check_total(order)\n");
  const Ran suggested = run_quorvel({"suggest-config", "tests"}, {.cwd = tree.root()});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  EXPECT_EQ(active_entries(suggested.out),
            (std::vector<std::string>{"check_total | asserts; defined at src/shop/testing.py:1; "
                                      "called by 1 test reported without an assertion"}))
      << suggested.out;
}

// What makes something for a test is no helper, even when it asserts on the way: a fixture,
// a function that returns what it built after one sanity check, one that checks only its
// inputs before its work; unless its name reads as an assertion. A check that hands back
// what it checked stays one.
TEST(SuggestConfig, FactoriesAreNotHelpers) {
  TempTree tree;
  // Each function has one trait that decides its case. `makedoctest` is a fixture, `build_tree`
  // has a single check midway, and `server_url` and `make_requirement` check just their input. On
  // the other side, `assertJsonEqual` returns a value but is named as an assertion,
  // `ensure_sorted` does nothing but check, and `run_checked` and `_parse_checked` check the
  // result they hand back.
  tree.write("tests/conftest.py",
             "import json\n"
             "\n"
             "import pytest\n"
             "\n"
             "\n"
             "@pytest.fixture\n"
             "def makedoctest(tmp_path):\n"
             "    def make(text):\n"
             "        path = tmp_path / \"doc.txt\"\n"
             "        path.write_text(text)\n"
             "        assert path.exists()\n"
             "    return make\n"
             "\n"
             "\n"
             "def build_tree(root):\n"
             "    (root / \"a\").mkdir()\n"
             "    assert (root / \"a\").is_dir()\n"
             "    (root / \"b\").mkdir()\n"
             "    return root\n"
             "\n"
             "\n"
             "def server_url(port):\n"
             "    assert port > 0\n"
             "    return f\"http://localhost:{port}/\"\n"
             "\n"
             "\n"
             "def make_requirement(name):\n"
             "    assert name\n"
             "    requirement = Requirement(name)\n"
             "    requirement.validate()\n"
             "    return requirement\n"
             "\n"
             "\n"
             "class Base:\n"
             "    def assertJsonEqual(self, got, expected):\n"
             "        assert json.loads(got) == expected\n"
             "        return expected\n"
             "\n"
             "\n"
             "def ensure_sorted(items):\n"
             "    assert items == sorted(items)\n"
             "\n"
             "\n"
             "def run_checked(args):\n"
             "    out = run(args)\n"
             "    assert out.returncode == 0\n"
             "    assert \"Traceback\" not in out.stderr\n"
             "    return out\n"
             "\n"
             "\n"
             "def _parse_checked(text):\n"
             "    result = parse(text)\n"
             "    if result.kind != \"x\":\n"
             "        raise AssertionError(result.kind)\n"
             "    return result\n");
  // Each test does nothing but call one of these functions, so whether it counts as having an
  // assertion rests on that function alone.
  tree.write("tests/test_a.py",
             "from conftest import Base\n"
             "\n"
             "\n"
             "def test_doc(makedoctest):\n"
             "    makedoctest(\"x\")\n"
             "\n"
             "\n"
             "def test_tree(tmp_path):\n"
             "    build_tree(tmp_path)\n"
             "\n"
             "\n"
             "def test_url():\n"
             "    server_url(80)\n"
             "\n"
             "\n"
             "def test_requirement():\n"
             "    make_requirement(\"x\")\n"
             "\n"
             "\n"
             "class TestJson(Base):\n"
             "    def test_json(self):\n"
             "        self.assertJsonEqual(\"1\", 1)\n"
             "\n"
             "\n"
             "def test_sorted():\n"
             "    ensure_sorted([1])\n"
             "\n"
             "\n"
             "def test_runs():\n"
             "    run_checked([\"x\"])\n"
             "\n"
             "\n"
             "def test_parses():\n"
             "    _parse_checked(\"x\")\n");
  const Ran suggested = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  // The four absent names are the factories. They may appear elsewhere in the output, since this
  // looks at active entries.
  EXPECT_EQ(
      names(active_entries(suggested.out)),
      (std::set<std::string>{"_parse_checked", "assertJsonEqual", "ensure_sorted", "run_checked"}))
      << suggested.out;
}

// A helper of a test-support module is the one a test module imports by name, absolutely or
// relatively, and the one it calls without importing it while the project defines it once.
TEST(SuggestConfig, ImportedHelpersAreActive) {
  TempTree tree;
  tree.write("tests/support/__init__.py");
  // Neither helper uses a plain `assert`: `check_shape` raises AssertionError by hand, and
  // `expect_failure` calls `pytest.fail` when nothing was raised. Both must be recognised as
  // assertions.
  tree.write("tests/support/checks.py",
             "import pytest\n\n"
             "def check_shape(array, shape):\n    if array.shape != shape:\n"
             "        raise AssertionError(array.shape)\n\n"
             "def expect_failure(run):\n    try:\n        run()\n    except Exception:\n"
             "        return\n    pytest.fail('did not fail')\n");
  // Defined in the package's own `__init__.py`, so `from tests.lib import did_create` has to
  // resolve to that file and not to a module named after the function.
  tree.write("tests/lib/__init__.py", "def did_create(path):\n    assert path.exists()\n");
  tree.write("tests/test_shapes.py",
             "from support.checks import check_shape, expect_failure\n\n"
             "def test_shape(array):\n    check_shape(array, (2,))\n\n"
             "def test_fails():\n    expect_failure(lambda: 1 / 0)\n");
  // The two dots lead from tests/unit up to tests, so this is the same `check_shape` that
  // test_shapes.py imports by an absolute name.
  tree.write("tests/unit/test_more.py",
             "from ..support.checks import check_shape\nfrom tests.lib import did_create\n\n"
             "def test_more(array):\n    check_shape(array, (3,))\n\n"
             "def test_created(tmp_path):\n    did_create(tmp_path)\n");
  // Calls `did_create` without importing it. That is accepted because the tree defines the name
  // once, so there is no doubt which function is meant.
  tree.write("tests/test_plain.py", "def test_plain(path):\n    did_create(path)\n");
  // Another module's own check_shape, and a module that calls the support module's by its
  // module's name.
  tree.write("tests/test_local.py",
             "def check_shape(grid, shape):\n    assert len(grid) == shape[0]\n\n"
             "def test_grid():\n    check_shape([[1]], (1,))\n");
  tree.write("tests/test_modules.py",
             "from support import checks\n\n"
             "def test_module(array):\n    checks.check_shape(array, (4,))\n");
  const Ran suggested = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  EXPECT_EQ(names(active_entries(suggested.out)),
            (std::set<std::string>{"check_shape", "did_create", "expect_failure"}))
      << suggested.out;
  // In contrast to `repeat` above, both definitions of `check_shape` assert, and each call leads
  // to one of them, so the shared name causes no doubt and nothing is left for review.
  EXPECT_EQ(suggested.out.find("review"), std::string::npos) << suggested.out;
  // The 7 are the tests of five files: two each in test_shapes.py and test_more.py, one each in
  // test_plain.py, test_local.py and test_modules.py.
  EXPECT_EQ(summary(suggested.out),
            (std::vector<std::string>{"QV003 no-assertion: 7 -> 0", "QV005 mystery-guest: 0 -> 0"}))
      << suggested.out;
}

// What the block suggests counts within the same run: a helper that asserts through a
// suggested one, and a callee that a suggested helper makes an assertion. Applied, the block
// leaves nothing new to suggest.
TEST(SuggestConfig, OneRunReachesWhatASecondWouldSuggest) {
  TempTree tree;
  // `_check` contains no assertion of its own. It becomes a helper just because `fnmatch_lines`,
  // which it calls, is suggested in the same run, so the search has to go on after its first
  // finds.
  tree.write(
      "tests/test_plugin.py",
      "def _check(pytester):\n    pytester.runpytest().stdout.fnmatch_lines(['*passed*'])\n\n"
      "def test_runs(pytester):\n    pytester.makepyfile('def test_x(): pass')\n"
      "    _check(pytester)\n\n"
      "def test_direct(pytester):\n"
      "    pytester.runpytest().stdout.fnmatch_lines(['*1 passed*'])\n");
  // The URL is a QV005 finding until `_check_url` counts as an assertion; then it is a value under
  // check and no longer reported. This is the step from 1 to 0 in the summary below.
  tree.write("tests/test_links.py",
             "class TestLinks:\n    def _check_url(self, url):\n"
             "        assert url.startswith('https://')\n\n"
             "    def test_docs(self):\n        self._check_url('https://docs.python.org/3/')\n");
  // A check of its inputs before work that checks more.
  tree.write("tests/test_paths.py",
             "def validate_path(graph, path):\n"
             "    assert all(graph.has_edge(u, v) for u, v in zip(path, path[1:]))\n\n"
             "def validate_length_path(graph, expected, length, path):\n"
             "    assert expected == length\n    validate_path(graph, path)\n\n"
             "def test_path(graph):\n    validate_length_path(graph, 3, *shortest(graph))\n");
  // A factory that calls a helper the block configures stays a factory.
  tree.write("tests/test_conn.py",
             "def check_ready(conn):\n    assert conn.ready\n\n"
             "def open_conn(address):\n    conn = connect(address)\n    check_ready(conn)\n"
             "    return conn\n\n"
             "def test_ready(conn):\n    check_ready(conn)\n\n"
             "def test_open(address):\n    open_conn(address)\n");
  const Ran suggested = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  ASSERT_EQ(suggested.status, 0) << suggested.err;
  // `validate_path` is missing because no test calls it directly, and `open_conn` because it
  // returns the connection it made, even though it calls `check_ready`.
  EXPECT_EQ(names(active_entries(suggested.out)),
            (std::set<std::string>{"_check", "_check_url", "check_ready", "fnmatch_lines",
                                   "validate_length_path"}))
      << suggested.out;
  // The one QV003 finding that stays is test_open, whose only call is the factory.
  EXPECT_EQ(summary(suggested.out),
            (std::vector<std::string>{"QV003 no-assertion: 6 -> 1", "QV005 mystery-guest: 1 -> 0"}))
      << suggested.out;
  // Runs the command on its own result: the same names must come back, each as configured, or one
  // run would not have been enough.
  tree.write("pyproject.toml", suggested.out);
  const Ran again = run_quorvel({"suggest-config"}, {.cwd = tree.root()});
  EXPECT_EQ(names(active_entries(again.out)), names(active_entries(suggested.out))) << again.out;
  for (const std::string& entry : active_entries(again.out)) {
    EXPECT_TRUE(entry.ends_with(" | configured")) << entry;
  }
}

TEST(SuggestConfig, AFileItCouldNotLintIsWarnedOf) {
  TempTree tree;
  tree.write("tests/test_a.py", "def test_a():\n    assert 1\n");
  // The lone byte 0xE9 makes this file invalid UTF-8, even though it stands in a Python comment.
  tree.write("tests/test_bad.py", "def test_b():\n    pass  # caf\xe9\n");
  const Ran suggested = run_quorvel({"suggest-config", "tests"}, {.cwd = tree.root()});
  EXPECT_EQ(suggested.status, 0);
  // The run still succeeds on the remaining file, and the exact comparison allows this warning and
  // no other.
  EXPECT_EQ(suggested.err, "quorvel: warning: not linted: tests/test_bad.py: not valid UTF-8\n");
}

TEST(SuggestConfig, CountsTheDirectivesThatSilenceNothing) {
  TempTree tree;
  // The first directive names QV001, but the test does not branch, so it silences nothing. The
  // second holds back a real QV003 finding, because `run()` is no assertion. That is why the count
  // is 1 and not 2.
  tree.write("tests/test_a.py",
             "def test_a():  # quorvel: ignore[QV001] -- once branched\n    assert 1\n\n"
             "def test_b():  # quorvel: ignore[QV003] -- measures\n    run()\n");
  const Ran suggested = run_quorvel({"suggest-config", "tests"}, {.cwd = tree.root()});
  EXPECT_EQ(suggested.status, 0) << suggested.err;
  EXPECT_NE(suggested.out.find("\n# 1 suppression directive silences nothing: `quorvel check "
                               "--report-directives` lists them.\n"),
            std::string::npos)
      << suggested.out;
  // With the option, the idle directive becomes a finding of its own and the exit status turns to
  // 1. Column 16 is its `#`: `def test_a():` takes 13 columns and two spaces follow.
  const Ran checked = run_quorvel({"check", "--report-directives", "tests"}, {.cwd = tree.root()});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.out.find("test_a.py:1:16: QV900 unused-directive: directive silences "
                             "nothing\n"),
            std::string::npos)
      << checked.out;
  // Without the option the same tree passes, so an idle directive alone does not fail a normal
  // check.
  EXPECT_EQ(run_quorvel({"check", "tests"}, {.cwd = tree.root()}).status, 0);
}

TEST(SuggestConfig, NothingToSuggestOnACleanSuite) {
  TempTree tree;
  tree.write("tests/test_a.py", "def test_a():\n    assert 1\n");
  const Ran suggested = run_quorvel({"suggest-config", "tests"}, {.cwd = tree.root()});
  // Compares the complete output, so no table and no line about pasting may appear when there is
  // nothing to paste. The two rules are still listed at zero.
  EXPECT_EQ(suggested.out,
            "# quorvel suggest-config: 1 file scanned.\n"
            "# Findings now -> with this configuration applied:\n"
            "#   QV003 no-assertion: 0 -> 0\n"
            "#   QV005 mystery-guest: 0 -> 0\n"
            "# Nothing to suggest.\n");
  EXPECT_EQ(suggested.status, 0);
}

// The error text is not written out here: the `stats` command is run with the same arguments and
// its message is the expected one, so both commands must report a failure in the same words.
TEST(SuggestConfig, FailsAsStatsFails) {
  TempTree tree;
  tree.write("tests/test_a.py", "def test_a():\n    pass\n");
  tree.write("bad/quorvel.toml", "[rules\n");
  // One case names a file list that does not exist, the other a folder whose quorvel.toml has an
  // unclosed table header and cannot be parsed.
  for (const Args& args : {Args{"--files-from", "missing.txt"}, Args{"bad"}}) {
    Args stats{"stats"};
    Args suggest{"suggest-config"};
    stats.insert(stats.end(), args.begin(), args.end());
    suggest.insert(suggest.end(), args.begin(), args.end());
    const Ran expected = run_quorvel(stats, {.cwd = tree.root()});
    const Ran suggested = run_quorvel(suggest, {.cwd = tree.root()});
    EXPECT_EQ(expected.status, 2) << args.front();
    EXPECT_EQ(suggested.status, 2) << args.front();
    EXPECT_EQ(suggested.err, expected.err);
    // Nothing may reach standard output on failure, or a redirected run would leave part of a
    // block behind.
    EXPECT_EQ(suggested.out, "");
  }
}

TEST(SuggestConfig, HelpListsTheCommandAfterTheFixedOnes) {
  const std::string help = run_quorvel({"--help"}).out;
  // The newline and two spaces restrict the search to the start of a line in the command list, so
  // a mention of the word inside a sentence is not taken for the entry.
  const std::size_t overview = help.find("\n  overview");
  const std::size_t suggest = help.find("\n  suggest-config");
  ASSERT_NE(overview, std::string::npos) << help;
  // Has to stop the test before the comparison: npos is the largest value of its type, so a
  // missing `suggest-config` would pass as coming after `overview`.
  ASSERT_NE(suggest, std::string::npos) << help;
  EXPECT_LT(overview, suggest);
  const Ran own = run_quorvel({"suggest-config", "--help"});
  EXPECT_EQ(own.status, 0);
  // The command's own help must describe the ways of naming what to scan: positional paths, a file
  // list and a repeatable option.
  for (const char* text : {"Paths to scan. Defaults to the current directory", "--files-from",
                           "Additional path to scan. May be repeated"}) {
    EXPECT_NE(own.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quorvel

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_quorvel.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using testing::run_quorvel;
using testing::TempTree;
using Args = std::vector<std::string>;
using Lines = std::set<std::string>;

constexpr const char* kEmptyTest = "def test_a():\n    pass\n";

// A project whose root configuration excludes a legacy folder, with a folder of its own
// configuration that turns two rules off, and a helper module that only the root's include
// glob `tests/**/*.py` takes.
class ConfigurationScope : public ::testing::Test {
 protected:
  ConfigurationScope() {
    tree.write("tests/test_a.py", kEmptyTest);
    tree.write("tests/legacy/test_old.py", kEmptyTest);
    tree.write("tests/unit/helpers.py", kEmptyTest);
    tree.write("sub/quorvel.toml",
               "[rules.QV003]\nenabled = false\n[rules.QV007]\nenabled = false\n");
    tree.write("sub/tests/test_x.py", kEmptyTest);
    tree.write("b/tests/test_x.py", kEmptyTest);
  }

  void configure(const std::string& extra) const {
    tree.write("pyproject.toml",
               "[tool.quorvel]\nexclude = [\"**/fixtures/**\", "
               "\"tests/legacy/**\"]\n" +
                   extra);
  }

  // The finding lines of a check, every path shown from the project's root.
  Lines findings(const Args& args) const {
    Args full = {"check", "--display-root", tree.root().string()};
    full.insert(full.end(), args.begin(), args.end());
    const testing::Run run = run_quorvel(full, {.cwd = tree.root()});
    EXPECT_LE(run.status, 1) << run.err;
    Lines lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
      if (line.find(": QV") != std::string::npos) lines.insert(line.substr(0, line.find(": QV")));
    }
    return lines;
  }

  TempTree tree;
};

// Each file is linted under the configuration found from its own folder, whatever the order
// of the paths named; --config puts every file under one.
TEST_F(ConfigurationScope, EachFileIsLintedUnderItsOwnConfiguration) {
  configure("");
  const Lines b = {"b/tests/test_x.py:1:1"};
  EXPECT_EQ(findings({"sub/tests/test_x.py", "b/tests/test_x.py"}), b);
  EXPECT_EQ(findings({"b/tests/test_x.py", "sub/tests/test_x.py"}), b);
  EXPECT_EQ(findings({"."}),
            (Lines{"b/tests/test_x.py:1:1", "tests/test_a.py:1:1", "tests/unit/helpers.py:1:1"}));
  EXPECT_EQ(findings({"--config", "pyproject.toml", "sub/tests/test_x.py", "b/tests/test_x.py"}),
            (Lines{"b/tests/test_x.py:1:1", "sub/tests/test_x.py:1:1"}));
  EXPECT_EQ(findings({"--config", "sub/quorvel.toml", "b/tests/test_x.py"}), Lines{});
}

// By default the globs see paths relative to the target walked, and a named file's path as
// written; with `globs_relative_to = "configuration"`, every invocation gives one answer.
TEST_F(ConfigurationScope, GlobsRelativeToTheConfigurationGiveOneAnswer) {
  struct Case {
    Args args;
    Lines by_target;
  };
  const std::string absolute = tree.path("tests").string();
  const Lines tests = {"tests/test_a.py:1:1", "tests/unit/helpers.py:1:1"};
  const Lines walked_from_tests = {"tests/legacy/test_old.py:1:1", "tests/test_a.py:1:1"};
  const Lines legacy = {"tests/legacy/test_old.py:1:1"};
  const std::vector<Case> cases = {
      {{"."}, {"b/tests/test_x.py:1:1", "tests/test_a.py:1:1", "tests/unit/helpers.py:1:1"}},
      {{"tests"}, walked_from_tests},
      {{"./tests"}, walked_from_tests},
      {{absolute}, walked_from_tests},
      {{"tests/legacy/test_old.py"}, {}},
      {{"./tests/legacy/test_old.py"}, legacy},
  };
  configure("");
  for (const Case& c : cases) EXPECT_EQ(findings(c.args), c.by_target) << c.args.front();
  configure("globs_relative_to = \"configuration\"\n");
  for (const Case& c : cases) {
    const Lines expected = c.args.front() == "."             ? cases.front().by_target
                           : c.args.front().ends_with(".py") ? Lines{}
                                                             : tests;
    EXPECT_EQ(findings(c.args), expected) << c.args.front();
  }
}

// A per-file ignore leaves out the findings of its rules in the files its glob matches, from
// the configuration's folder, however the run reaches them.
TEST_F(ConfigurationScope, PerFileIgnoresLeaveOutTheirRulesWhereTheirGlobMatches) {
  configure(
      "[tool.quorvel.per_file_ignores]\n\"tests/unit/**\" = [\"qv003\", \"QV007\"]\n"
      "\"b/**\" = [\"QV007\"]\n");
  for (const Args& args : {Args{"check", "--display-root", ".", "."},
                           Args{"check", "--display-root", ".", "tests", "b"},
                           Args{"check", "--display-root", ".", "b/tests/test_x.py"}}) {
    const testing::Run run = run_quorvel(args, {.cwd = tree.root()});
    EXPECT_EQ(run.out.find("helpers.py"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("b/tests/test_x.py:1:1: QV003"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("b/tests/test_x.py:1:1: QV007"), std::string::npos) << run.out;
  }
  configure("[tool.quorvel.per_file_ignores]\n\"tests/**\" = [\"QV099\"]\n");
  const testing::Run broken = run_quorvel({"check", "."}, {.cwd = tree.root()});
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.err,
            "quorvel: error: loading configuration: parsing ./pyproject.toml: invalid value "
            "\"QV099\" for `tool.quorvel.per_file_ignores.tests/**` at line 4, column 15: "
            "expected the code of a rule, such as \"QV005\"\n");
}

TEST_F(ConfigurationScope, ShowFilesAndShowSettingsSayWhatARunUses) {
  configure("");
  const testing::Run files = run_quorvel({"check", "--show-files", "."}, {.cwd = tree.root()});
  EXPECT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(files.out,
            "./b/tests/test_x.py  ./pyproject.toml\n"
            "./sub/tests/test_x.py  ./sub/quorvel.toml\n"
            "./tests/test_a.py  ./pyproject.toml\n"
            "./tests/unit/helpers.py  ./pyproject.toml\n");
  const testing::Run settings =
      run_quorvel({"check", "--show-settings", "sub"}, {.cwd = tree.root()});
  EXPECT_EQ(settings.status, 0) << settings.err;
  EXPECT_TRUE(settings.out.starts_with("# The configuration of sub: sub/quorvel.toml\n"))
      << settings.out;
  EXPECT_NE(settings.out.find("\n[rules.QV003]\nenabled = false\n"), std::string::npos)
      << settings.out;
  EXPECT_NE(settings.out.find("\n[rules.QV004]\nenabled = true\nmax_asserts = 4\n"),
            std::string::npos)
      << settings.out;
}

// The rules named on the command line run, or do not, whatever each configuration says.
TEST_F(ConfigurationScope, SelectIgnoreAndExtendSelectOverrideTheConfiguration) {
  configure("");
  struct Case {
    Args args;
    Lines found;
  };
  const std::vector<Case> cases = {
      {{"--select", "QV007", "tests/test_a.py"}, {"tests/test_a.py:1:1: QV007"}},
      {{"--ignore", "qv003,QV007", "tests/test_a.py"}, {}},
      {{"--select", "QV001", "--extend-select", "QV007", "sub/tests/test_x.py"},
       {"sub/tests/test_x.py:1:1: QV007"}},
  };
  for (const Case& c : cases) {
    Args args = {"check", "--display-root", "."};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::Run run = run_quorvel(args, {.cwd = tree.root()});
    Lines found;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
      if (line.find(": QV") != std::string::npos)
        found.insert(line.substr(0, line.find(" ", line.find(": QV") + 2)));
    }
    EXPECT_EQ(found, c.found) << c.args.front() << "\n" << run.out;
  }
  const testing::Run typo = run_quorvel({"check", "--select", "QV01", "."}, {.cwd = tree.root()});
  EXPECT_EQ(typo.status, 2);
  EXPECT_EQ(typo.err, "quorvel: error: unknown rule code QV01 (did you mean QV001?)\n");
}

}  // namespace
}  // namespace quorvel

/*
 * Drives the quorvel command line from outside: a test passes an argument list to run_quorvel and
 * compares the exit status, standard output and standard error it gets back. Tests that need input
 * files build them in a TempTree and pass its root as the working directory, so relative paths in
 * the arguments and in the expected text resolve there. The expected statuses follow one scheme: 0
 * for success or a plain report, 1 for a check with findings, 2 for a usage error, a fatal error
 * or a named path that could not be linted. Much of the expected text is matched byte for byte, so
 * rewording a message or changing a rule's findings means updating these strings too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docs/rule_docs.h"
#include "rules/registry.h"
#include "support/run_quorvel.h"
#include "support/temp_tree.h"
#include "support/texts.h"

namespace quorvel {
namespace {

using testing::run_quorvel;
using testing::TempTree;

// Running with nothing to do counts as a usage error, so the usage text goes to standard error and
// standard output stays empty for whatever reads it. Asking for help, tested next, prints to the
// other stream with status 0.
TEST(Cli, NoArgumentsPrintsUsageToStandardError) {
  const testing::Run run = run_quorvel({});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Usage"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("check"), std::string::npos) << run.err;
}

TEST(Cli, VersionAndHelpGoToStandardOutput) {
  const testing::Run version = run_quorvel({"-V"});
  EXPECT_EQ(version.status, 0);
  // The version is pasted in by joining adjacent string literals, so QUORVEL_VERSION has to be
  // defined as a quoted literal for this to compile.
  EXPECT_EQ(version.out, "quorvel " QUORVEL_VERSION "\n");
  EXPECT_EQ(run_quorvel({"--version"}).out, "quorvel " QUORVEL_VERSION "\n");

  // The first element spells out its type so that the braced list can be deduced as a list of
  // string vectors; the shorter ones after it then convert to that type.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"check", "--help"},
                                               {"guide", "-h"},
                                               {"stats", "--help"}}) {
    const testing::Run help = run_quorvel(args);
    EXPECT_EQ(help.status, 0) << args.front();
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
}

TEST(Cli, HelpShowsTheFixedTexts) {
  const std::string top = run_quorvel({"--help"}).out;
  EXPECT_NE(top.find("pytest test-smell linter"), std::string::npos);
  // The escapes are the three UTF-8 bytes of an em dash. A hex escape swallows all hex digits that
  // follow it, so the space after \x94 is what ends it.
  EXPECT_NE(top.find("Print aggregate statistics for a scan (files scanned, findings per rule). "
                     "Always exits 0 \xE2\x80\x94 this is a report, not a gate"),
            std::string::npos);
  const std::string check = run_quorvel({"check", "--help"}).out;
  // These fragments are searched for one by one, so the layout and order of the options may change
  // while the wording may not.
  for (const char* text :
       {"Paths to check. Defaults to the current directory", "Output format", "FORMAT",
        "Read paths to lint from this file (one per line). Use \"-\" to read stdin",
        "Additional path to lint. May be repeated",
        "Manifest of changed lines (FILE[:start-end,...] per line). Use \"-\" for stdin."}) {
    EXPECT_NE(check.find(text), std::string::npos) << text;
  }
  const std::string guide = run_quorvel({"guide", "--help"}).out;
  EXPECT_NE(guide.find("`tune` is a reference and is never auto-selected."), std::string::npos);
  EXPECT_NE(guide.find("A check run reported findings; what to do with them"), std::string::npos);
}

TEST(Cli, RejectsValuesOutsideTheSet) {
  // Format names are case-sensitive, so JSON is refused. A format is also checked against the
  // subcommand's own set: sarif is valid for check but not for stats or overview.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "--format", "JSON", "x.py"},
        {"stats", "--format", "sarif"},
        {"overview", "--format", "sarif"},
        {"guide", "everything"},
        {"explain"},
        {"check", "-f", "x.py"},
        {"lint"}}) {
    const testing::Run run = run_quorvel(args);
    // The second argument is read only if there is one, because explain and lint are
    // single-element lists.
    EXPECT_EQ(run.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
}

TEST(Cli, SuggestsTheNearestCommandOrOption) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Being a std::string, this lets the rows below append it with +. Where a message spans several
  // literals, the compiler joins those first and the + applies to the whole.
  const std::string more = "\nRun with --help for more information.\n";
  // The rows pin both sides of the suggestion rule. A dropped letter (chek), swapped letters
  // (chekc), a leading part (list) and a difference in case (JSON) get advice; lint and xml are
  // too far from any accepted word and get none. Candidates come from the subcommand in use:
  // --changed-lines belongs to check, so stats neither accepts nor suggests it. A newline inside
  // an argument is printed as a backslash and an n, which keeps the message on its line.
  for (const Case& c : std::vector<Case>{
           {{"chek"}, "quorvel: error: unknown command: chek (did you mean check?)" + more},
           {{"chekc", "tests"},
            "quorvel: error: unknown command: chekc (did you mean check?)" + more},
           {{"overveiw"},
            "quorvel: error: unknown command: overveiw (did you mean overview?)" + more},
           {{"list"}, "quorvel: error: unknown command: list (did you mean list-rules?)" + more},
           {{"lint"}, "quorvel: error: unknown command: lint" + more},
           {{"check", "--formt", "json", "x.py"},
            "quorvel: error: unknown option: --formt (did you mean --format?)" + more},
           {{"stats", "--files-frm=paths.txt"},
            "quorvel: error: unknown option: --files-frm (did you mean --files-from?)" + more},
           {{"stats", "--changed-lines", "-"},
            "quorvel: error: unknown option: --changed-lines" + more},
           {{"--verison"},
            "quorvel: error: unknown option: --verison (did you mean --version?)" + more},
           {{"che\nck"}, "quorvel: error: unknown command: che\\nck (did you mean check?)" + more},
           {{"guide", "tuen"},
            "quorvel: error: TOPIC: tuen not in {setup,triage,tune} (did you mean tune?)" + more},
           {{"check", "--format=JSON"},
            "quorvel: error: --format: JSON not in {text,json,sarif,github,gitlab} (did you "
            "mean json?)" +
                more},
           {{"check", "--format", "jsn"},
            "quorvel: error: --format: jsn not in {text,json,sarif,github,gitlab} (did you mean "
            "json?)" +
                more},
           {{"check", "--format", "xml"},
            "quorvel: error: --format: xml not in {text,json,sarif,github,gitlab}" + more},
           {{"explain"}, "quorvel: error: CODE is required" + more},
       }) {
    const testing::Run run = run_quorvel(c.args);
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // After "--" an argument is a path however it looks, and a line that parses gets no advice.
  const testing::Run run = run_quorvel({"check", "--format", "json", "--", "--formt"});
  // Only the absence of advice is asserted here; the status and the rest of standard error are
  // left open.
  EXPECT_EQ(run.err.find("did you mean"), std::string::npos) << run.err;
}

TEST(Cli, CheckReportsFindingsWithStatusOne) {
  const TempTree dir;
  // A body of just pass breaks two rules at once, no-assertion and empty-test, so this one
  // function yields two findings at the same position.
  dir.write("tests/test_a.py", "def test_todo():\n    pass\n");
  const testing::Run run = run_quorvel({"check", "tests/test_a.py"}, {.cwd = dir.root()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  // Findings at the same position come out in code order, QV003 before QV007. The target is itself
  // a file, so it is shown by its bare name, without tests/. The hint for triage follows the
  // summary because there are findings.
  EXPECT_EQ(run.out,
            "test_a.py:1:1: QV003 no-assertion: test has no assertion\n"
            "test_a.py:1:1: QV007 empty-test: test body is empty (pass/ellipsis/docstring only)\n"
            "2 findings in 1 files discovered.\n" +
                testing::kTriageHint);
}

TEST(Cli, SampleSuiteReport) {
  // The source tree is not the test's to write in: its cache goes elsewhere.
  const testing::TempTree cache;
  // Running from the source directory makes examples/sample resolve wherever the test binary is
  // started. The cache tree is declared first so that it still exists while the command runs.
  const testing::Run run =
      run_quorvel({"check", "examples/sample"},
                  {.cwd = QUORVEL_SOURCE_DIR, .env = {{"QUORVEL_CACHE_DIR", cache.root()}}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(
      run.out,
      "tests/test_orders.py:14:1: QV003 no-assertion: test has no assertion\n"
      "tests/test_orders.py:14:1: QV007 empty-test: test body is empty (pass/ellipsis/docstring "
      "only)\n"
      "tests/test_orders.py:21:5: QV002 sleep-in-test: test calls sleep \xE2\x80\x94 wait on a "
      "condition instead\n"
      "tests/test_orders.py:26:5: QV001 conditional-test-logic: test function has conditional "
      "logic "
      "(if/for/while/try)\n"
      "tests/test_orders.py:32:15: QV005 mystery-guest: test contains hardcoded external resource: "
      "\"/srv/archive/invoice-17.json\"\n"
      "tests/test_orders.py:37:5: QV003 no-assertion: test has no assertion\n"
      "tests/test_orders.py:37:5: QV007 empty-test: test body is empty (pass/ellipsis/docstring "
      "only)\n"
      "7 findings in 1 files discovered.\n" +
          testing::kTriageHint);
}

TEST(Cli, FatalErrorsAreOneLineWithStatusTwo) {
  const TempTree dir;
  dir.write("test_a.py", "def test_a():\n    assert True\n");
  // A plain string as the value of include makes this configuration fail to load, and it is
  // present for all the cases below.
  dir.write("quorvel.toml", "include = \"tests\"\n");
  struct Case {
    std::vector<std::string> args;
    std::string prefix;
  };
  // The order of the steps shows here: a missing list or manifest is reported even though the
  // configuration in the same directory is broken too, so that failure has to surface before the
  // configuration's. The configuration path is built from the target, hence quorvel.toml for
  // test_a.py but ./quorvel.toml for the target "." itself.
  const std::vector<Case> cases = {
      {{"check", "--files-from", "missing.txt"}, "quorvel: error: reading --files-from: "},
      {{"stats", "--files-from", "missing.txt"}, "quorvel: error: reading --files-from: "},
      {{"check", "test_a.py"}, "quorvel: error: loading configuration: parsing quorvel.toml: "},
      {{"overview", "."}, "quorvel: error: loading configuration: parsing ./quorvel.toml: "},
      {{"check", "--changed-lines", "missing.txt"},
       "quorvel: error: parsing --changed-lines: reading manifest: "},
  };
  for (const Case& c : cases) {
    const testing::Run run = run_quorvel(c.args, {.cwd = dir.root()});
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_EQ(run.out, "") << c.args[0];
    EXPECT_TRUE(run.err.starts_with(c.prefix)) << run.err;
    // The first newline must be the last character, which proves a single terminated line. On
    // empty text both sides would equal npos, so it is the prefix check above that rules out an
    // empty message.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

TEST(Cli, CleanCheckExitsZero) {
  const TempTree dir;
  dir.write("test_ok.py", "def test_ok():\n    assert 1 + 1 == 2\n");
  // The byte E9 is not valid UTF-8 on its own; the coding line declares Latin-1, which makes the
  // file readable. If it were refused as a named file, the status would be 2 instead of 0.
  dir.write("test_latin1.py", "# coding: latin-1\ndef test_x():\n    assert 1  # caf\xE9\n");
  const testing::Run run =
      run_quorvel({"check", "test_ok.py", "--files", "test_latin1.py"}, {.cwd = dir.root()});
  EXPECT_EQ(run.status, 0) << run.err;
  // With no findings the output ends at the summary, without the triage hint. Both files are
  // counted, the positional one and the one given with --files.
  EXPECT_EQ(run.out, "0 findings in 2 files discovered.\n");
}

// A target typed on the command line that does not exist and a configuration key no setting
// has are warned of on standard error; the report and the status stay what they were. The
// files of a list or a manifest, where deleted files are normal, are not.
// A path named on the command line that is not there is most likely a typo: it is not
// linted, and the gate fails. The files of a list or a manifest come from tools, and a change
// that deletes a file names it; a file only a manifest names that holds no Python source
// text is passed over.
TEST(Cli, TyposFailTheRunWithoutChangingTheReport) {
  const TempTree dir;
  dir.write("tests/test_a.py", "def test_a():\n    pass\n");
  // The length matches the ten bytes written. Bytes such as 89 at the start and FF can never begin
  // a UTF-8 character, so the file cannot be read as Python source.
  dir.write("logo.png", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10));
  // This reference run is taken before any configuration exists; the last check of the test
  // compares against it.
  const testing::Run plain = run_quorvel({"check", "tests"}, {.cwd = dir.root()});
  dir.write("paths.txt", "tests/test_a.py\ntests/test_gone.py\n");
  dir.write("changed.txt", "tests/test_a.py:1-2\ntests/test_gone.py:1-1\nlogo.png:1-1\n");
  const auto missing = [](std::string path) {
    return "quorvel: warning: not linted: " + path + ": No such file or directory\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  // The same findings exist in all rows, so the status alone tells the cases apart: 1 when the
  // missing or unreadable file came from a list or manifest, 2 when it was typed. The two logo.png
  // rows differ just in that. A bare "-" among the targets is taken as a file name, not as
  // standard input.
  const Case cases[] = {
      {{"check", "tset", "tests"}, missing("tset"), 2},
      {{"check", "tests", "--files", "tset"}, missing("tset"), 2},
      {{"check", "-", "tests"}, missing("-"), 2},
      {{"check", "tests", "--files-from", "paths.txt"}, "", 1},
      {{"check", "--changed-lines", "changed.txt"}, "", 1},
      {{"check", "--changed-lines", "changed.txt", "logo.png"},
       "quorvel: warning: not linted: logo.png: not valid UTF-8\n",
       2},
  };
  for (const Case& c : cases) {
    const testing::Run run = run_quorvel(c.args, {.cwd = dir.root()});
    EXPECT_EQ(run.err, c.err) << c.args[1];
    EXPECT_EQ(run.status, c.status) << c.args[1];
    // A substring search is used because the first target varies between rows, and with it the
    // directory part shown before the file name.
    EXPECT_NE(run.out.find("test_a.py:1:1: QV003"), std::string::npos) << run.out;
  }

  dir.write("pyproject.toml", "[tool.quorvel]\nexlude = [\"tests/**\"]\n");
  const std::string unknown =
      "quorvel: warning: pyproject.toml: unknown key `tool.quorvel.exlude` at line 2, column 1 "
      "(did you mean `tool.quorvel.exclude`?)\n";
  for (const std::string command : {"check", "stats", "overview", "baseline"}) {
    const testing::Run run = run_quorvel({command, "tests"}, {.cwd = dir.root()});
    EXPECT_EQ(run.err, unknown) << command;
    EXPECT_EQ(run.status, command == "check" ? 1 : 0) << command;
  }
  // Standard output must be identical to the run without a configuration: the warning goes to
  // standard error and nowhere else.
  EXPECT_EQ(run_quorvel({"check", "tests"}, {.cwd = dir.root()}).out, plain.out);
}

// Paths are shown against the first target unless --display-root names the directory they
// are shown from, in every report.
TEST(Cli, DisplayRootShowsEveryPathFromOneDirectory) {
  const TempTree dir;
  dir.write("tests/test_new.py", "def test_new():\n    pass\n");
  // Calling setup() keeps the body from being empty, so this test breaks no-assertion alone and
  // gives one finding.
  dir.write("tests/b/test_x.py", "def test_x():\n    setup()\n");
  const std::string absolute = dir.path("tests/test_new.py").string();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;  // the two files' paths as the reports show them
  };
  // Without the option, the first target is shown by its bare name and the other file, which does
  // not lie under it, as typed. With a root, the paths are computed from that directory: an
  // absolute argument comes out relative, and a file above the root gets a leading "../", as with
  // tests/b and test_new.py.
  const Case cases[] = {
      {{"tests/test_new.py", "tests/b/test_x.py"}, {"tests/b/test_x.py", "test_new.py"}},
      {{"--display-root", ".", "tests/test_new.py", "tests/b/test_x.py"},
       {"tests/b/test_x.py", "tests/test_new.py"}},
      {{"--display-root", "tests", absolute, "tests/b/test_x.py"}, {"b/test_x.py", "test_new.py"}},
      {{"--display-root", "tests/b", "tests/test_new.py", "tests/b/test_x.py"},
       {"test_x.py", "../test_new.py"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::Run text = run_quorvel(args, {.cwd = dir.root()});
    for (const std::string& path : c.shown) {
      const std::size_t at = text.out.find(path + ":1:1: QV003");
      EXPECT_NE(at, std::string::npos) << path << "\n" << text.out;
      // The match must start a line, or a shorter expected path would also be found inside a
      // longer one: test_new.py occurs in tests/test_new.py, where the character before it is a
      // slash.
      EXPECT_TRUE(at == 0 || text.out[at - 1] == '\n') << path << "\n" << text.out;
    }
    // The same arguments are reused with the format appended after the paths, so options are
    // accepted there as well. In the SARIF search the surrounding quotes do the job of the
    // line-start check.
    args.insert(args.end(), {"--format", "sarif"});
    const testing::Run sarif = run_quorvel(args, {.cwd = dir.root()});
    for (const std::string& path : c.shown) {
      EXPECT_NE(sarif.out.find("\"uri\": \"" + path + "\""), std::string::npos) << path;
    }
  }
  const testing::Run overview =
      run_quorvel({"overview", "--display-root", "tests", "tests"}, {.cwd = dir.root()});
  EXPECT_NE(overview.out.find("\nb/test_x.py  1 finding"), std::string::npos) << overview.out;
}

// A file whose text does not parse is linted as far as it parses, and the run says where it
// stops; the findings and the exit status are those of the partial tree.
TEST(Cli, ASyntaxErrorIsWarnedOfWithTheFindingsUnchanged) {
  const TempTree dir;
  dir.write("tests/test_broken.py", "def test_a():\n    pass\n\ndef test_b(:\n    pass\n");
  dir.write("tests/test_unclosed.py", "def test_a():\n    x = (1,\n");
  dir.write("tests/test_ok.py", "def test_ok():\n    assert 1\n");
  for (const std::string command : {"check", "stats"}) {
    const testing::Run run = run_quorvel({command, "tests"}, {.cwd = dir.root()});
    EXPECT_EQ(run.status, command == "check" ? 1 : 0) << command;
    EXPECT_EQ(run.err,
              "quorvel: warning: syntax error: tests/test_broken.py:4:12 (findings in this file "
              "may be incomplete)\n"
              "quorvel: warning: syntax error: tests/test_unclosed.py:1:1 (findings in this file "
              "may be incomplete)\n")
        << command;
  }
  // All three files are counted, including the two that do not parse, and findings are still
  // reported.
  EXPECT_NE(run_quorvel({"check", "tests"}, {.cwd = dir.root()}).out.find("4 findings in 3 files"),
            std::string::npos);
}

// Each --format name selects its own report, and text is the default.
TEST(Cli, EachFormatNameSelectsItsReport) {
  const TempTree dir;
  dir.write("test_a.py", "def test_a():\n    setup()\n");
  // Each prefix is just long enough to identify its report. The json and gitlab reports both open
  // a list of objects and differ in the first key, "code" against "description".
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"check", "test_a.py"}, "test_a.py:1:1: QV003 no-assertion: "},
      {{"check", "--format", "text", "test_a.py"}, "test_a.py:1:1: QV003 no-assertion: "},
      {{"check", "--format", "json", "test_a.py"}, "[\n  {\n    \"code\": \"QV003\",\n"},
      {{"check", "--format", "sarif", "test_a.py"}, "{\n  \"$schema\": "},
      {{"check", "--format", "github", "test_a.py"},
       "::warning file=test_a.py,line=1,col=1,title=QV003 no-assertion::"},
      {{"check", "--format", "gitlab", "test_a.py"}, "[\n  {\n    \"description\": "},
  };
  for (const auto& [args, start] : cases) {
    const testing::Run run = run_quorvel(args, {.cwd = dir.root()});
    EXPECT_EQ(run.status, 1) << args[2];
    EXPECT_TRUE(run.out.starts_with(start)) << args[2] << "\n" << run.out;
  }
}

// --display-root must name a directory; one reached through a link shows the paths of the
// directory it leads to, in every format.
TEST(Cli, DisplayRootIsAnExistingDirectoryWithItsLinksResolved) {
  const TempTree dir;
  dir.write("tests/test_new.py", "def test_new():\n    pass\n");
  // The link target is given as an absolute path, so it does not depend on the working directory.
  dir.symlink(dir.path("tests").string(), "linked");
  for (const std::string format : {"text", "json", "sarif", "github", "gitlab"}) {
    // A bad root ends the run before any report starts, so even the JSON formats leave standard
    // output empty, and the message is the same for all formats.
    for (const auto& [root, err] : std::vector<std::pair<std::string, std::string>>{
             {"tests/test_new.py", "tests/test_new.py: not a directory"},
             {"nowhere", "nowhere: No such file or directory"}}) {
      const testing::Run run = run_quorvel(
          {"check", "--format", format, "--display-root", root, "tests"}, {.cwd = dir.root()});
      EXPECT_EQ(run.status, 2) << format << " " << root;
      EXPECT_EQ(run.out, "") << format << " " << root;
      EXPECT_EQ(run.err, "quorvel: error: --display-root: " + err + "\n") << format;
    }
    const testing::Run linked = run_quorvel(
        {"check", "--format", format, "--display-root", "linked", "tests"}, {.cwd = dir.root()});
    EXPECT_EQ(linked.status, 1) << format << linked.err;
    // The three checks work together. With the link resolved, the root and the target are the same
    // directory and the bare name remains; a path computed from the unresolved link would climb
    // out of it, as in ../tests/test_new.py.
    EXPECT_NE(linked.out.find("test_new.py"), std::string::npos) << linked.out;
    EXPECT_EQ(linked.out.find("tests/test_new.py"), std::string::npos) << linked.out;
    EXPECT_EQ(linked.out.find("../"), std::string::npos) << linked.out;
  }
}

TEST(Cli, NamedFilesAreLintedOnce) {
  const TempTree dir;
  dir.write("test_a.py", "def test_a():\n    pass\n");
  const testing::Run run =
      run_quorvel({"check", "test_a.py", "--files", "test_a.py", "--files", "./test_a.py"},
                  {.cwd = dir.root()});
  EXPECT_EQ(run.status, 1);
  // The three mentions count as two files, and the pass body gives two findings for each, hence 2
  // x 2 = 4.
  EXPECT_NE(run.out.find("4 findings in 2 files discovered.\n"), std::string::npos) << run.out;
}

// The rules on by default, as they have always been listed; every rule with --all.
TEST(Cli, ListRulesPrintsTheRegistry) {
  const testing::Run run = run_quorvel({"list-rules"});
  EXPECT_EQ(run.status, 0);
  // The table is spelled out in full, so switching a rule on or off by default, renaming it or
  // changing the column padding fails here.
  EXPECT_EQ(run.out,
            "CODE  NAME                      DEFAULT\n"
            "QV001 conditional-test-logic    on\n"
            "QV002 sleep-in-test             on\n"
            "QV003 no-assertion              on\n"
            "QV004 assertion-roulette        on\n"
            "QV005 mystery-guest             on\n"
            "QV006 patch-stack               on\n"
            "QV007 empty-test                on\n"
            "QV008 context-patch-stack       on\n");
  const testing::Run all = run_quorvel({"list-rules", "--all"});
  EXPECT_EQ(all.status, 0);
  // The expected text comes from the same registry and formatter, so new rules need no edit here.
  // The literal QV101 row below pins what a rule that is off looks like.
  EXPECT_EQ(all.out, format_rule_list(rule_registry(), Listed::Every));
  EXPECT_NE(all.out.find("\nQV101 unreachable-assertion     off\n"), std::string::npos) << all.out;
}

TEST(Cli, ExplainPrintsTheDocumentInAnyCase) {
  // The text is taken from the registry rather than copied here, so editing a rule's document does
  // not break this test; QV007 has to be registered for the lookup to work.
  const std::string docs(rule_by_code("QV007")->docs());
  for (const char* code : {"QV007", "qv007", "Qv007"}) {
    const testing::Run run = run_quorvel({"explain", code});
    EXPECT_EQ(run.status, 0) << code;
    EXPECT_EQ(run.out, docs) << code;
    EXPECT_EQ(run.err, "");
  }
}

TEST(Cli, ExplainTakesARuleName) {
  const testing::Run run = run_quorvel({"explain", "mystery-guest"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(rule_by_code("QV005")->docs()));
  EXPECT_EQ(run.err, "");
}

TEST(Cli, ExplainRejectsUnknownCodesAsTyped) {
  // Codes are matched whole apart from case: qv9 is not padded to a full code and the leading
  // space is not trimmed. A near miss such as mystery-gust gets no suggestion, and the message has
  // neither the "error:" part nor the help line of a usage error.
  for (const char* code : {"QV009", "qv9", " QV007", "mystery-gust"}) {
    const testing::Run run = run_quorvel({"explain", code});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("quorvel: unknown rule: ") + code + "\n");
  }
}

TEST(Cli, GuideChoosesFromTheCurrentDirectory) {
  const TempTree dir;
  std::filesystem::create_directories(dir.root() / ".git");
  dir.write("quorvel.toml", "");
  std::filesystem::create_directories(dir.root() / "tests" / "unit");
  // The command starts two levels below quorvel.toml, so the file has to be found by searching
  // upwards. It is empty, which shows that its presence alone is enough to choose triage.
  const testing::Run chosen = run_quorvel({"guide"}, {.cwd = dir.root() / "tests" / "unit"});
  EXPECT_EQ(chosen.status, 0);
  EXPECT_TRUE(chosen.out.starts_with(
      "# quorvel guide: configured via quorvel.toml -> triage\n\n# Triage\n"))
      << chosen.out;

  // A topic named explicitly overrides the choice even with the configuration file right there,
  // and the heading then gives the topic without a reason.
  const testing::Run explicit_topic = run_quorvel({"guide", "tune"}, {.cwd = dir.root()});
  EXPECT_EQ(explicit_topic.status, 0);
  EXPECT_TRUE(explicit_topic.out.starts_with("# quorvel guide: tune\n\n# Tune\n"))
      << explicit_topic.out;
}

}  // namespace
}  // namespace quorvel

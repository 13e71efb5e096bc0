/*
 * Drives the linter over temporary files and over source strings and checks which findings come
 * back, in what order and at which positions. The scan cases pass paths in, some of them out of
 * order, and compare the result through the short text form that located gives. The string cases
 * call lint_source with a chosen configuration and rule list, which lets the two rules defined
 * here take the registry's place. Where a single cause is wanted, the configuration leaves one
 * rule on.
 */
#include "engine/lint.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/registry.h"
#include "support/scan_under.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using testing::TempTree;

// Under only_empty_test this text gives one finding, QV007 at its first line. The default
// configuration reports QV003 there as well, since the body asserts nothing.
const std::string kEmptyTest = "def test_x():\n    pass\n";

// Emits one finding at the start of every file; off by default.
class DormantRule final : public Rule {
 public:
  std::string_view code() const override { return "QV900"; }
  std::string_view name() const override { return "dormant"; }
  bool default_enabled() const override { return false; }
  std::string_view docs() const override { return ""; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override {
    findings.push_back(Finding{"ran", context.path, code(), 1, 1, Severity::Warning});
  }
};

// A configuration under which only the empty-test rule runs.
Config only_empty_test() {
  Config config = default_config();
  for (const Rule* rule : rule_registry()) {
    if (rule->code() != "QV007") config.disabled_rules.insert(std::string(rule->code()));
  }
  return config;
}

// Shows findings as "path:line:column CODE", relative to base so that expected values need not
// name the temporary directory. An empty base leaves a relative path such as t.py unchanged.
std::vector<std::string> located(const std::vector<Finding>& findings,
                                 const std::filesystem::path& base) {
  std::vector<std::string> shown;
  for (const Finding& finding : findings) {
    shown.push_back(finding.path.lexically_relative(base).string() + ":" +
                    std::to_string(finding.line) + ":" + std::to_string(finding.column) + " " +
                    std::string(finding.code));
  }
  return shown;
}

TEST(Scan, SortsByPathOrderThenLineThenColumn) {
  const TempTree dir;
  // Byte order would put a-b.py first, since '-' sorts below '/'. Path order compares component by
  // component, and "a" comes before "a-b.py".
  const auto a_dash_b = dir.write("a-b.py", kEmptyTest);
  const auto a_b = dir.write("a/b.py", kEmptyTest);
  const auto test_a = dir.write("tests/test_a.py", std::string(9, '\n') + kEmptyTest);
  const auto test_b = dir.write("tests/test_b.py", std::string(8, '\n') + kEmptyTest);

  const Result<ScanResult> result =
      testing::scan_under({test_b, a_dash_b, test_a, a_b}, only_empty_test());
  ASSERT_TRUE(result);
  EXPECT_EQ(located(result->findings, dir.root()),
            (std::vector<std::string>{"a/b.py:1:1 QV007", "a-b.py:1:1 QV007",
                                      "tests/test_a.py:10:1 QV007", "tests/test_b.py:9:1 QV007"}));
  EXPECT_EQ(result->files, (std::vector<std::filesystem::path>{a_b, a_dash_b, test_a, test_b}));
  EXPECT_EQ(result->files_scanned, 4u);
}

TEST(Scan, OrdersTheFindingsOfOneFileByLineAcrossRules) {
  const TempTree dir;
  // The sleep rule runs before the no-assertion rule but finds something further down.
  const std::string source =
      "def test_one():\n    x = 1\ndef test_two():\n    time.sleep(1)\n"
      "    assert x\n";
  const auto b = dir.write("b.py", source);
  const auto a = dir.write("a.py", source);

  const Result<ScanResult> result = testing::scan_under({b, a}, default_config());
  ASSERT_TRUE(result);
  EXPECT_EQ(located(result->findings, dir.root()),
            (std::vector<std::string>{"a.py:1:1 QV003", "a.py:4:5 QV002", "b.py:1:1 QV003",
                                      "b.py:4:5 QV002"}));
  EXPECT_EQ(result->files, (std::vector<std::filesystem::path>{a, b}));
}

TEST(Scan, CountsFilesThatYieldNothing) {
  const TempTree dir;
  // A lone E9 byte is not valid UTF-8 and no encoding is declared, so the file is counted as
  // scanned but listed as not linted.
  const auto not_utf8 = dir.write("test_latin1.py", "def test_x():\n    pass  # caf\xE9\n");
  const auto empty = dir.write("test_empty.py", "");
  const auto broken = dir.write("test_broken.py", "def test_ok():\n    pass\n\ndef test_bad(:\n");
  const Result<ScanResult> result =
      testing::scan_under({not_utf8, empty, broken}, only_empty_test());
  ASSERT_TRUE(result);
  EXPECT_EQ(located(result->findings, dir.root()),
            std::vector<std::string>{"test_broken.py:1:1 QV007"});
  EXPECT_EQ(result->files_scanned, 3u);
  const std::vector<NotLinted> not_linted = {{not_utf8, "not valid UTF-8", true}};
  EXPECT_EQ(result->not_linted, not_linted);
}

TEST(Scan, MissingTargetsAreSkippedSilently) {
  const TempTree dir;
  // A path that does not exist leaves the scan successful and is not counted, unlike the
  // undecodable file above.
  const Result<ScanResult> result = testing::scan_under({dir.root() / "nope.py"}, default_config());
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->findings.empty());
  EXPECT_EQ(result->files_scanned, 0u);
}

TEST(Scan, ResultDoesNotDependOnTheNumberOfWorkers) {
  const TempTree dir;
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 40; ++i) {
    // Spreads the files over seven directories, with i blank lines on top so that positions differ
    // between files. Each file holds two empty tests, so 40 files give at least 80 findings.
    files.push_back(
        dir.write("t" + std::to_string(i % 7) + "/test_" + std::to_string(i) + ".py",
                  std::string(static_cast<std::size_t>(i), '\n') + kEmptyTest + kEmptyTest));
  }
  const Result<ScanResult> parallel = testing::scan_under(files, default_config());
  ASSERT_TRUE(parallel);
  // The limit holds as long as this object lives, so the unrestricted scan has to come before it.
  const tbb::global_control one_worker(tbb::global_control::max_allowed_parallelism, 1);
  const Result<ScanResult> serial = testing::scan_under(files, default_config());
  ASSERT_TRUE(serial);
  EXPECT_EQ(parallel->findings, serial->findings);
  EXPECT_GE(parallel->findings.size(), 80u);
}

TEST(LintFile, UnreadableFileYieldsNothingAndSaysWhy) {
  const TempTree dir;
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {dir.root() / "gone.py", "No such file or directory"},
      {dir.root(), "Is a directory"},
  };
  for (const auto& [path, reason] : cases) {
    // A failed read is still a successful Result: the reason comes back in not_linted and the
    // findings are empty.
    const Result<FileLint> linted = lint_file_outcome(path, default_config(), rule_registry());
    ASSERT_TRUE(linted) << path;
    EXPECT_TRUE(linted->findings.empty()) << path;
    EXPECT_EQ(linted->not_linted, reason) << path;
  }
}

// A declared encoding is decoded: findings stand on the file's lines, their columns counted
// in the bytes of the decoded text.
TEST(LintSource, LintsDeclaredEncodingsAtTheirLines) {
  const std::string source =
      "# -*- coding: latin-1 -*-\nimport time\n\n\ndef test_a():\n    x = '\xE9\xE9'; "
      "time.sleep(1)\n    assert x\n";
  EXPECT_EQ(located(lint_source("t.py", source, default_config(), rule_registry()), ""),
            std::vector<std::string>{"t.py:6:17 QV002"});
}

TEST(LintSource, SkipsDisabledAndDormantRules) {
  Config config = only_empty_test();
  EXPECT_EQ(lint_source("t.py", kEmptyTest, config, rule_registry()).size(), 1u);
  config.disabled_rules.insert("QV007");
  EXPECT_TRUE(lint_source("t.py", kEmptyTest, config, rule_registry()).empty());

  const DormantRule dormant;
  // The list holds a pointer, so dormant must outlive the call. Its check reports on any file it
  // is given, so an empty result shows that it was not run.
  const Rule* only[] = {&dormant};
  EXPECT_TRUE(lint_source("t.py", kEmptyTest, default_config(), only).empty());
}

TEST(LintSource, DisabledRuleCodesAreCaseSensitive) {
  Config config = only_empty_test();
  config.disabled_rules.insert("qv007");
  EXPECT_EQ(lint_source("t.py", kEmptyTest, config, rule_registry()).size(), 1u);
}

TEST(LintSource, KeepsTheByteOrderMark) {
  const std::vector<Finding> findings =
      lint_source("t.py", "\xEF\xBB\xBF" + kEmptyTest, only_empty_test(), rule_registry());
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].line, 1u);
}

TEST(LintSource, SurvivesDeepNesting) {
  constexpr std::size_t kDepth = 100'000;
  for (const auto& [open, close] :
       {std::pair{'(', ')'}, std::pair{'[', ']'}, std::pair{'{', '}'}}) {
    const std::string deep = "def test_deep():\n    x = " + std::string(kDepth, open) + "1" +
                             std::string(kDepth, close) + "\n\n" + kEmptyTest;
    const std::vector<Finding> findings =
        lint_source("t.py", deep, only_empty_test(), rule_registry());
    ASSERT_EQ(findings.size(), 1u) << open;
    EXPECT_EQ(findings[0].line, 4u);
  }
}

// QV001 runs first but reports the later line; at one position, the registry's order holds.
TEST(LintSource, FindingsAreInLineAndColumnOrderThenInRegistryOrder) {
  const std::string source =
      "def test_todo():\n    pass\n\ndef test_branch(x):\n    if x:\n        assert x\n";
  std::vector<std::string> shown;
  for (const Finding& finding : lint_source("t.py", source, default_config(), rule_registry())) {
    shown.push_back(std::string(finding.code) + "@" + std::to_string(finding.line) + ":" +
                    std::to_string(finding.column));
  }
  // test_todo is empty and asserts nothing, so two rules meet at 1:1.
  EXPECT_EQ(shown, (std::vector<std::string>{"QV003@1:1", "QV007@1:1", "QV001@5:5"}));
}

// Reports every line that holds text, at its first character.
class EveryLineRule final : public Rule {
 public:
  std::string_view code() const override { return "QV901"; }
  std::string_view name() const override { return "every-line"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override { return ""; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override {
    std::uint32_t line = 0;
    for (const std::string_view text :
         std::views::split(context.tree.source(), '\n') | std::views::transform([](auto part) {
           return std::string_view(part.begin(), part.end());
         })) {
      // Counted before the blank check, so that skipped lines still move the number on.
      ++line;
      const std::size_t first = text.find_first_not_of(' ');
      if (first == std::string_view::npos) continue;
      findings.push_back(Finding{"line", context.path, code(), line,
                                 static_cast<std::uint32_t>(first + 1), Severity::Warning});
    }
  }
};

// A finding lies in the test whose text, decorators included, holds its position; the test
// is named after its classes.
TEST(LintSource, NamesTheTestEachFindingLiesIn) {
  const std::string source =
      "import os\n"
      "@patch('a')\n"
      "def test_top():\n"
      "    pass\n"
      "class TestOuter:\n"
      "    class TestInner:\n"
      "        @pytest.mark.slow\n"
      "        def test_deep(self):\n"
      "            assert os\n"
      "    def helper(self):\n"
      "        return 1\n"
      "    def test_shallow(self): assert 1\n";
  const EveryLineRule rule;
  const Rule* const registry[] = {&rule};
  std::vector<std::string> named;
  for (const Finding& finding : lint_source("t.py", source, default_config(), registry)) {
    named.push_back(std::to_string(finding.line) + " " + finding.test);
  }
  EXPECT_EQ(named,
            (std::vector<std::string>{
                "1 ", "2 test_top", "3 test_top", "4 test_top", "5 ", "6 ",
                "7 TestOuter.TestInner.test_deep", "8 TestOuter.TestInner.test_deep",
                "9 TestOuter.TestInner.test_deep", "10 ", "11 ", "12 TestOuter.test_shallow"}));
}

}  // namespace
}  // namespace quorvel

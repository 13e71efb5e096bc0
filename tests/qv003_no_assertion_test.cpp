#include "rules/qv003_no_assertion.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/lint.h"
#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;
using testing::match_shape;

const QV003NoAssertion kRule;

TEST(QV003NoAssertion, ReportsTheDefNotTheDecorator) {
  EXPECT_EQ(testing::messages_of(kRule, "@pytest.mark.slow\ndef test_a():\n    act()\n"),
            std::vector<std::string>{"2:1 QV003 test has no assertion"});
}

TEST(QV003NoAssertion, ExtraHelpersCountAsAssertions) {
  Config config = default_config();
  config.settings.edit<Qv003Settings>().assert_helpers.insert(
      {"verify", "expect", "assertLogs", "self.check"});
  struct Case {
    std::string_view source;
    std::vector<std::string> without_extra;
    std::vector<std::string> with_extra;
  };
  const Case cases[] = {
      {"def test_a():\n    verify(x)\n", {"1:1 QV003"}, {}},
      {"class TestA:\n    def test_a(self):\n        self.expect(x)\n", {"2:5 QV003"}, {}},
      {"class TestA:\n    def test_a(self):\n        with self.assertLogs():\n            log()\n",
       {"2:5 QV003"},
       {}},
      // Names are matched against the callee's final identifier, so a dotted entry never matches.
      {"class TestA:\n    def test_a(self):\n        self.check(x)\n",
       {"2:5 QV003"},
       {"2:5 QV003"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findings_of(kRule, c.source), c.without_extra) << c.source;
    EXPECT_EQ(findings_of(kRule, c.source, config), c.with_extra) << c.source;
  }
}

TEST(QV003NoAssertion, ExemptFixturesAreTheParametersPytestFills) {
  Config config = default_config();
  config.settings.edit<Qv003Settings>().exempt_fixtures = {"benchmark", "self"};
  struct Case {
    std::string_view source;
    bool reported_with_setting;
  };
  const Case cases[] = {
      {"def test_a(benchmark):\n    benchmark(run)\n", false},
      {"def test_a(tmp_path, benchmark: BenchmarkFixture):\n    benchmark(run)\n", false},
      {"def test_a(*, benchmark):\n    benchmark(run)\n", false},
      {"class TestA:\n    def test_a(self, benchmark):\n        benchmark(run)\n", false},
      {"class TestA:\n    @staticmethod\n    def test_a(benchmark):\n        benchmark(run)\n",
       false},
      // pytest fills neither a parameter with a default nor a positional-only one, *args or
      // **kwargs.
      {"def test_a(benchmark=None):\n    run()\n", true},
      {"def test_a(benchmark: object = None):\n    run()\n", true},
      {"def test_a(benchmark, /):\n    benchmark(run)\n", true},
      {"def test_a(*benchmark):\n    run()\n", true},
      {"def test_a(**benchmark):\n    run()\n", true},
      // A method's first parameter is its receiver, whatever its name.
      {"class TestA:\n    def test_a(self):\n        run()\n", true},
      {"class TestA:\n    def test_a(benchmark):\n        run()\n", true},
      {"def test_a(benchmarks, my_benchmark):\n    run()\n", true},
      {"def test_a():\n    benchmark = make()\n    benchmark(run)\n", true},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(findings_of(kRule, c.source).empty()) << c.source;
    EXPECT_EQ(findings_of(kRule, c.source, config).empty(), !c.reported_with_setting) << c.source;
  }
}

// The setting exempts the test from this rule alone.
TEST(QV003NoAssertion, ExemptFixtureLeavesTheOtherRules) {
  Config config = default_config();
  config.settings.edit<Qv003Settings>().exempt_fixtures = {"benchmark"};
  const std::vector<Finding> findings =
      lint_source("test_a.py", "def test_todo(benchmark):\n    pass\n", config, rule_registry());
  ASSERT_EQ(findings.size(), 1U);
  EXPECT_EQ(findings[0].code, "QV007");
}

// Both rules point at the `def`; the registry runs QV003 first, so it stays first once sorted.
TEST(QV003NoAssertion, EmptyTestIsReportedBeforeEmptyTestRule) {
  const std::vector<Finding> findings =
      lint_source("test_a.py", "def test_todo():\n    pass\n", default_config(), rule_registry());
  std::vector<std::string> shown;
  for (const Finding& finding : findings) {
    shown.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) + " " +
                    std::string(finding.code));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"1:1 QV003", "1:1 QV007"}));
}

TEST(QV003NoAssertion, DeeplyNestedBodyDoesNotExhaustTheStack) {
  std::string source = "def test_deep():\n    x = ";
  source += std::string(20000, '(') + "1" + std::string(20000, ')') + "\n";
  EXPECT_EQ(findings_of(kRule, source), std::vector<std::string>{"1:1 QV003"});
}

// Every Python example of the document, linted: a finding exactly on the lines marked as
// firing or as carrying the inline directive, and nowhere else.
TEST(QV003NoAssertion, DocumentExamplesBehaveAsDescribed) {
  const std::set<std::string> checked = testing::check_document_examples(kRule);
  EXPECT_TRUE(checked.contains("Positive example"));
  EXPECT_TRUE(checked.contains("Negative example"));
}

}  // namespace
}  // namespace quorvel

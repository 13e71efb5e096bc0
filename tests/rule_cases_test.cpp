// Every rule against its fixture file, and the patch-counting rules against their limits.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "rules/qv004_assertion_roulette.h"
#include "rules/qv006_patch_stack.h"
#include "rules/qv008_context_patch_stack.h"
#include "rules/registry.h"
#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::expectations_in;
using testing::findings_of;
using testing::match_shape;
using testing::messages_of;

// One run of a rule over a fixture. The defaults let a plain case name just its code and fixture;
// a case that changes the configuration also gives a name for the change, which keeps its test
// name distinct.
struct FixtureCase {
  std::string_view code;
  std::string_view fixture;  // in tests/fixtures
  std::string_view tweak_name = "";
  // A plain function pointer, so a lambda given here cannot capture anything.
  void (*tweak)(Config&) = nullptr;  // applied to the default configuration
  // As "line:column CODE"; without it, what the fixture's "# expect:" comments say.
  std::optional<std::vector<std::string>> expected = std::nullopt;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of FixtureCase. A failing case then reads like "QV004 on qv004_assertion_roulette with
// HighLimit" instead of a dump of bytes.
void PrintTo(const FixtureCase& c, std::ostream* out) {
  *out << c.code << " on " << c.fixture << (c.tweak_name.empty() ? "" : " with ") << c.tweak_name;
}

class RuleFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(RuleFixtureTest, ReportsWhatTheFixtureExpects) {
  const FixtureCase& c = GetParam();
  const Rule* rule = rule_by_code(c.code);
  ASSERT_NE(rule, nullptr) << c.code;
  // Each case works on its own copy, so a tweak does not reach the cases that run after it.
  Config config = default_config();
  if (c.tweak) c.tweak(config);
  const std::string source = testing::read_fixture(std::string(c.fixture) + ".py");
  const std::vector<std::string> findings = findings_of(*rule, source, config);
  // Asks whether a list was given, not whether it has entries: an empty list demands that the rule
  // report nothing, while no list at all sends the test to the comments in the fixture.
  if (c.expected) {
    EXPECT_EQ(findings, *c.expected);
  } else {
    const std::vector<std::string> expected = expectations_in(source);
    // A fixture without any expectation comment fails here, so a case cannot pass merely because
    // its comments were lost. A case that really expects no findings has to say so with an empty
    // list.
    ASSERT_FALSE(expected.empty()) << c.fixture << " expects nothing";
    EXPECT_EQ(expected, match_shape(findings, expected));
  }
}

// Each HighLimit case reuses the fixture that yields findings under the default limit and raises
// the limit to 100. That the findings then vanish shows that the limit is what caused them.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuleFixtureTest,
    ::testing::Values(
        FixtureCase{"QV002", "qv002_sleep_in_test"}, FixtureCase{"QV003", "qv003_no_assertion"},
        FixtureCase{"QV004", "qv004_assertion_roulette"},
        FixtureCase{"QV004", "qv004_assertion_roulette", "HighLimit",
                    [](Config& config) { config.settings.edit<Qv004Settings>().max_asserts = 100; },
                    std::vector<std::string>{}},
        FixtureCase{"QV006", "qv006_patch_stack"},
        FixtureCase{"QV006", "qv006_patch_stack", "HighLimit",
                    [](Config& config) { config.settings.edit<Qv006Settings>().max_patches = 100; },
                    std::vector<std::string>{}},
        FixtureCase{"QV007", "qv007_empty_test"}, FixtureCase{"QV008", "qv008_context_patch_stack"},
        FixtureCase{"QV008", "qv008_context_patch_stack", "HighLimit",
                    [](Config& config) { config.settings.edit<Qv008Settings>().max_patches = 100; },
                    std::vector<std::string>{}},
        FixtureCase{"QV101", "qv101_unreachable_assertion"},
        FixtureCase{"QV102", "qv102_discarded_comparison"},
        FixtureCase{"QV103", "qv103_always_true_assertion"},
        FixtureCase{"QV104", "qv104_fake_mock_assertion"},
        FixtureCase{"QV105", "qv105_swallowed_assertion"},
        FixtureCase{"QV106", "qv106_uncollected_test_class"}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
      // Test names must be unique within the suite and made of letters, digits and underscores.
      // The suffix keeps QV004 apart from QV004_HighLimit; two untweaked cases for one code would
      // clash.
      std::string name(info.param.code);
      if (!info.param.tweak_name.empty()) name += "_" + std::string(info.param.tweak_name);
      return name;
    });

// `count` patch decorators on a test whose one `with` opens two patches.
std::string decorated_test(int count) {
  // A count of 2 gives the lines @patch('m0') and @patch('m1') above the function; a count of 0
  // leaves it undecorated.
  std::string source;
  for (int i = 0; i < count; ++i) source += "@patch('m" + std::to_string(i) + "')\n";
  // The two patches opened in the body are bait: they must not add to the number of decorators
  // that QV006 counts.
  return source + "def test_x():\n    with patch('a'), patch('b'):\n        pass\n";
}

// Two patch decorators on a test of `count` nested one-patch `with` statements.
std::string nested_with_test(int count) {
  std::string source = "@patch('a')\n@patch('b')\ndef test_x():\n";
  for (int i = 0; i < count; ++i) {
    // Each level is indented by four more spaces. The first `with` has 4 spaces before it and 5
    // characters up to its call, so the call starts in column 10, the position that kWiths
    // expects.
    source += std::string(4 * (i + 1), ' ') + "with patch('m" + std::to_string(i) + "'):\n";
  }
  // The body goes one level below the deepest `with`; for a count of 0 that is 4 spaces, directly
  // inside the function.
  return source + std::string(4 * (count + 1), ' ') + "pass\n";
}

// Each rule reads its own limit and ignores the other's.
struct LimitCase {
  std::string_view code;
  std::size_t qv006_max_patches;
  std::size_t qv008_max_patches;
  int patches;  // QV006: decorators; QV008: nested `with` statements
  std::vector<std::string> expected;
};

// Prints both limits, since a failure here often turns on which of the two the rule has read.
void PrintTo(const LimitCase& c, std::ostream* out) {
  *out << c.code << " qv006_max_patches=" << c.qv006_max_patches
       << " qv008_max_patches=" << c.qv008_max_patches << " patches=" << c.patches;
}

class PatchLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PatchLimitTest, ReadsOnlyItsOwnLimit) {
  const LimitCase& c = GetParam();
  const Rule* rule = rule_by_code(c.code);
  ASSERT_NE(rule, nullptr) << c.code;
  Config config = default_config();
  // Both limits are set in every case, so no result depends on the default values.
  config.settings.edit<Qv006Settings>().max_patches = c.qv006_max_patches;
  config.settings.edit<Qv008Settings>().max_patches = c.qv008_max_patches;
  const std::string source =
      c.code == "QV006" ? decorated_test(c.patches) : nested_with_test(c.patches);
  // The generated source is printed on failure because there is no fixture file to look it up in.
  EXPECT_EQ(messages_of(*rule, source, config), c.expected) << source;
}

// Position, code and fixed start of the message; each case adds the count and the limit, such as
// "(3 > 2)".
const std::string kDecorators = "1:1 QV006 test has too many @patch decorators ";
const std::string kWiths = "4:10 QV008 test has too many `with patch(...)` context managers ";

// A limit is the highest number allowed: 3 patches pass a limit of 3 and fail a limit of 2. With a
// limit of 0 a single patch is reported, but none at all is not. The cases where the other rule's
// limit is 0 and nothing is expected show that this limit is ignored.
INSTANTIATE_TEST_SUITE_P(
    Limits, PatchLimitTest,
    ::testing::Values(
        LimitCase{"QV006", 3, 3, 3, {}},
        LimitCase{"QV006", 2, 3, 3, {kDecorators + "(3 > 2); consider a single fixture"}},
        LimitCase{"QV006", 0, 3, 1, {kDecorators + "(1 > 0); consider a single fixture"}},
        LimitCase{"QV006", 0, 3, 0, {}}, LimitCase{"QV006", 3, 0, 3, {}},
        LimitCase{"QV006", 1, 9, 2, {kDecorators + "(2 > 1); consider a single fixture"}},
        LimitCase{"QV008", 3, 3, 3, {}},
        LimitCase{"QV008", 3, 1, 2, {kWiths + "(2 > 1); consider a single fixture"}},
        LimitCase{"QV008", 3, 0, 1, {kWiths + "(1 > 0); consider a single fixture"}},
        LimitCase{"QV008", 3, 0, 0, {}}, LimitCase{"QV008", 0, 3, 3, {}},
        LimitCase{"QV008", 9, 2, 5, {kWiths + "(5 > 2); consider a single fixture"}}),
    [](const ::testing::TestParamInfo<LimitCase>& info) {
      // Puts the rule's own limit first whichever field holds it, so the case QV008, 3, 1, 2 is
      // named QV008_Own1_Other3_Patches2.
      const LimitCase& c = info.param;
      return std::string(c.code) + "_Own" +
             std::to_string(c.code == "QV006" ? c.qv006_max_patches : c.qv008_max_patches) +
             "_Other" +
             std::to_string(c.code == "QV006" ? c.qv008_max_patches : c.qv006_max_patches) +
             "_Patches" + std::to_string(c.patches);
    });

}  // namespace
}  // namespace quorvel

#pragma once

#include <array>
#include <string>
#include <string_view>

#include "rules/rule.h"

namespace quorvel {

// The assertion helpers recognised without configuration.
inline constexpr std::array<std::string_view, 32> kBuiltinAssertHelpers = {
    "assertEqual",       "assertNotEqual",       "assertTrue",          "assertFalse",
    "assertIs",          "assertIsNot",          "assertIsNone",        "assertIsNotNone",
    "assertIn",          "assertNotIn",          "assertIsInstance",    "assertNotIsInstance",
    "assertRaises",      "assertRaisesRegex",    "assertWarns",         "assertWarnsRegex",
    "assertAlmostEqual", "assertNotAlmostEqual", "assertGreater",       "assertGreaterEqual",
    "assertLess",        "assertLessEqual",      "assertRegex",         "assertNotRegex",
    "assertCountEqual",  "assertListEqual",      "assertTupleEqual",    "assertDictEqual",
    "assertSetEqual",    "assertMultiLineEqual", "assertSequenceEqual", "fail",
};

// QV003's settings; its assertion helpers are every rule's that asks whether a call asserts.
struct Qv003Settings {
  // The built-in helpers and those configured.
  NameSet assert_helpers = name_set(kBuiltinAssertHelpers);
  // Tests that take one of these fixtures are not checked for an assertion.
  NameSet exempt_fixtures;
};

// Why a fixture name matches nothing; none when it can match.
std::optional<std::string_view> no_fixture(std::string_view name);

// The keys of QV003's table, each filling its member of Qv003Settings.
inline constexpr auto kQv003SettingRows = setting_rows(
    setting<&Qv003Settings::assert_helpers>("extra_helpers"),
    setting<&Qv003Settings::exempt_fixtures>("exempt_fixtures", {.matches_nothing = no_fixture}));

// Reports tests whose body holds no assertion of any recognised shape.
class QV003NoAssertion final : public Rule {
 public:
  std::string_view code() const override { return "QV003"; }
  std::string_view name() const override { return "no-assertion"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  std::span<const SettingRow> settings() const override { return kQv003SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

}  // namespace quorvel

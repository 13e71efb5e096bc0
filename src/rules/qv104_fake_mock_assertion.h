#pragma once

#include <string_view>

#include "rules/rule.h"

namespace quorvel {

// QV104's settings beyond `enabled`.
struct Qv104Settings {};

// The keys of QV104's table, each filling its member of Qv104Settings.
inline constexpr auto kQv104SettingRows = setting_rows();

// Reports checks of a mock that cannot fail: a call of an assertion method's name without its
// `assert_`, and an assertion method named but not called, as a statement or what a test
// asserts.
class QV104FakeMockAssertion final : public Rule {
 public:
  std::string_view code() const override { return "QV104"; }
  std::string_view name() const override { return "fake-mock-assertion"; }
  bool default_enabled() const override { return false; }
  std::string_view family() const override { return kFalseGreen; }
  std::string_view docs() const override;
  std::span<const SettingRow> settings() const override { return kQv104SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
};

}  // namespace quorvel

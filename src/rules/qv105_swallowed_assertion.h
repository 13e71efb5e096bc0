#pragma once

#include "rules/rule.h"

namespace quorvel {

// QV105's settings beyond `enabled`.
struct Qv105Settings {};

// The keys of QV105's table, each filling its member of Qv105Settings.
inline constexpr auto kQv105SettingRows = setting_rows();

// Reports assertions in the body of a `try` whose handler catches their failure and lets
// the test pass.
class QV105SwallowedAssertion final : public Rule {
 public:
  std::string_view code() const override { return "QV105"; }
  std::string_view name() const override { return "swallowed-assertion"; }
  bool default_enabled() const override { return false; }
  std::string_view family() const override { return kFalseGreen; }
  std::string_view docs() const override;
  std::span<const SettingRow> settings() const override { return kQv105SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

}  // namespace quorvel

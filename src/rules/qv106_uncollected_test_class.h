#pragma once

#include "rules/rule.h"

namespace quorvel {

// QV106's settings beyond `enabled`.
struct Qv106Settings {};

// The keys of QV106's table, each filling its member of Qv106Settings.
inline constexpr auto kQv106SettingRows = setting_rows();

// Reports the test classes that pytest cannot instantiate, because of a constructor of their
// own or inherited, and so never collects: none of their tests runs.
class QV106UncollectedTestClass final : public Rule {
 public:
  std::string_view code() const override { return "QV106"; }
  std::string_view name() const override { return "uncollected-test-class"; }
  bool default_enabled() const override { return false; }
  std::string_view family() const override { return kFalseGreen; }
  std::string_view docs() const override;
  // The message up to the count of tests, which changes while the class stays uncollected.
  std::string_view baseline_key(std::string_view message) const override;
  std::span<const SettingRow> settings() const override { return kQv106SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
};

}  // namespace quorvel

#pragma once

#include "rules/rule.h"

namespace quorvel {

// QV103's settings beyond `enabled`.
struct Qv103Settings {};

// The keys of QV103's table, each filling its member of Qv103Settings.
inline constexpr auto kQv103SettingRows = setting_rows();

// Reports assertions in tests whose condition is true whatever the code under test does: an
// `assert` or `assertTrue` of a non-empty tuple, list, set, dict or string literal, of a
// non-zero number, an ellipsis, a generator expression or a lambda.
class QV103AlwaysTrueAssertion final : public Rule {
 public:
  std::string_view code() const override { return "QV103"; }
  std::string_view name() const override { return "always-true-assertion"; }
  bool default_enabled() const override { return false; }
  std::string_view family() const override { return kFalseGreen; }
  std::string_view docs() const override;
  std::span<const SettingRow> settings() const override { return kQv103SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

}  // namespace quorvel

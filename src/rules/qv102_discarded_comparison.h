#pragma once

#include "rules/rule.h"

namespace quorvel {

// QV102's settings beyond `enabled`.
struct Qv102Settings {};

// The keys of QV102's table, each filling its member of Qv102Settings.
inline constexpr auto kQv102SettingRows = setting_rows();

// Reports comparisons that a test evaluates as statements and whose result nothing reads.
class QV102DiscardedComparison final : public Rule {
 public:
  std::string_view code() const override { return "QV102"; }
  std::string_view name() const override { return "discarded-comparison"; }
  bool default_enabled() const override { return false; }
  std::string_view family() const override { return kFalseGreen; }
  std::string_view docs() const override;
  std::span<const SettingRow> settings() const override { return kQv102SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

}  // namespace quorvel

#pragma once

#include "rules/rule.h"

namespace quorvel {

// QV006's settings beyond `enabled`.
struct Qv006Settings {
  // The most @patch decorators a test carries unreported.
  std::size_t max_patches = 3;
};

// The keys of QV006's table, each filling its member of Qv006Settings.
inline constexpr auto kQv006SettingRows =
    setting_rows(setting<&Qv006Settings::max_patches>("max_patches"));

// Reports tests carrying more @patch decorators than the configured limit.
class QV006PatchStack final : public Rule {
 public:
  std::string_view code() const override { return "QV006"; }
  std::string_view name() const override { return "patch-stack"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  std::span<const SettingRow> settings() const override { return kQv006SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

}  // namespace quorvel

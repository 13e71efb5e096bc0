#pragma once

#include "rules/rule.h"

namespace quorvel {

// QV008's settings beyond `enabled`.
struct Qv008Settings {
  // The most patches a test's with statements stack unreported.
  std::size_t max_patches = 3;
};

// The keys of QV008's table, each filling its member of Qv008Settings.
inline constexpr auto kQv008SettingRows =
    setting_rows(setting<&Qv008Settings::max_patches>("max_patches"));

// Reports tests entering more `with patch(...)` context managers than the configured limit.
class QV008ContextPatchStack final : public Rule {
 public:
  std::string_view code() const override { return "QV008"; }
  std::string_view name() const override { return "context-patch-stack"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  std::span<const SettingRow> settings() const override { return kQv008SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

}  // namespace quorvel

#pragma once

#include "rules/rule.h"

namespace quorvel {

// QV101's settings beyond `enabled`.
struct Qv101Settings {};

// The keys of QV101's table, each filling its member of Qv101Settings.
inline constexpr auto kQv101SettingRows = setting_rows();

// Reports assertions that can never run: after the statement a raises block expects to
// raise, or after a statement that ends their block.
class QV101UnreachableAssertion final : public Rule {
 public:
  std::string_view code() const override { return "QV101"; }
  std::string_view name() const override { return "unreachable-assertion"; }
  bool default_enabled() const override { return false; }
  std::string_view family() const override { return kFalseGreen; }
  std::string_view docs() const override;
  std::span<const SettingRow> settings() const override { return kQv101SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

}  // namespace quorvel

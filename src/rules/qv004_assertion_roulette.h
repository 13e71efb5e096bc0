#pragma once

#include <optional>
#include <string_view>

#include "rules/rule.h"

namespace quorvel {

// QV004's settings beyond `enabled`.
struct Qv004Settings {
  // The most bare asserts a test makes unreported.
  std::size_t max_asserts = 4;
};

// The keys of QV004's table, each filling its member of Qv004Settings.
inline constexpr auto kQv004SettingRows =
    setting_rows(setting<&Qv004Settings::max_asserts>("max_asserts"));

// Reports tests with more than max_asserts bare asserts that are not all about one subject.
class QV004AssertionRoulette final : public Rule {
 public:
  std::string_view code() const override { return "QV004"; }
  std::string_view name() const override { return "assertion-roulette"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  std::span<const SettingRow> settings() const override { return kQv004SettingRows; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
  // The message without its counts, which change as assertions are added or given messages.
  std::string_view baseline_key(std::string_view message) const override;
};

// The source text of what a bare assert is about, or none: the value its condition
// leads back to through operators, attributes, subscripts and calls.
std::optional<std::string_view> assert_subject(const SyntaxTree& tree, Node assert_statement);

}  // namespace quorvel

#pragma once

#include "rules/rule.h"

namespace quorvel {

// Reports every call of a function named sleep inside a test body.
class QV002SleepInTest final : public Rule {
 public:
  std::string_view code() const override { return "QV002"; }
  std::string_view name() const override { return "sleep-in-test"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

}  // namespace quorvel

#pragma once

#include "rules/rule.h"

namespace quorvel {

// Reports the first branch, loop or try/except of each test body, minus the shapes that
// read as linear test code.
class QV001ConditionalTestLogic final : public Rule {
 public:
  std::string_view code() const override { return "QV001"; }
  std::string_view name() const override { return "conditional-test-logic"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

}  // namespace quorvel

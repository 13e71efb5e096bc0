#pragma once

#include "rules/rule.h"

namespace quorvel {

// Reports tests carrying more @patch decorators than the configured limit.
class QV006PatchStack final : public Rule {
 public:
  std::string_view code() const override { return "QV006"; }
  std::string_view name() const override { return "patch-stack"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
};

}  // namespace quorvel

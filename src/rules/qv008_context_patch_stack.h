#pragma once

#include "rules/rule.h"

namespace quorvel {

// Reports tests entering more `with patch(...)` context managers than the configured limit.
class QV008ContextPatchStack final : public Rule {
 public:
  std::string_view code() const override { return "QV008"; }
  std::string_view name() const override { return "context-patch-stack"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
};

}  // namespace quorvel

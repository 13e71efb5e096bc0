#pragma once

#include "rules/rule.h"

namespace quorvel {

// Reports tests whose body holds no assertion of any recognised shape.
class QV003NoAssertion final : public Rule {
 public:
  std::string_view code() const override { return "QV003"; }
  std::string_view name() const override { return "no-assertion"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
};

}  // namespace quorvel

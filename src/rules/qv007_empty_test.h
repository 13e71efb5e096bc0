#pragma once

#include "rules/rule.h"

namespace quorvel {

// Reports tests whose body holds only pass, ..., docstrings and comments.
class QV007EmptyTest final : public Rule {
 public:
  std::string_view code() const override { return "QV007"; }
  std::string_view name() const override { return "empty-test"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override;
  void check(const RuleContext& context, std::vector<Finding>& findings) const override;
  bool reads_only_its_tests() const override { return true; }
};

}  // namespace quorvel

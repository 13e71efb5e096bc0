#include "rules/registry.h"

#include <array>

#include "rules/qv001_conditional_test_logic.h"
#include "rules/qv003_no_assertion.h"
#include "rules/qv007_empty_test.h"

namespace quorvel {
namespace {

const QV001ConditionalTestLogic kQv001;
const QV003NoAssertion kQv003;
const QV007EmptyTest kQv007;

constexpr std::array<const Rule*, 3> kRules = {
    &kQv001,
    &kQv003,
    &kQv007,
};

}  // namespace

RuleRegistry rule_registry() { return kRules; }

const Rule* rule_by_code(std::string_view code) {
  for (const Rule* rule : kRules) {
    if (rule->code() == code) return rule;
  }
  return nullptr;
}

}  // namespace quorvel

#include "rules/registry.h"

#include <array>

#include "rules/qv002_sleep_in_test.h"
#include "rules/qv004_assertion_roulette.h"
#include "rules/qv007_empty_test.h"

namespace quorvel {
namespace {

const QV002SleepInTest kQv002;
const QV004AssertionRoulette kQv004;
const QV007EmptyTest kQv007;

constexpr std::array<const Rule*, 3> kRules = {
    &kQv002,
    &kQv004,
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

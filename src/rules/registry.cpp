#include "rules/registry.h"

#include "rules/qv001_conditional_test_logic.h"
#include "rules/qv002_sleep_in_test.h"
#include "rules/qv003_no_assertion.h"
#include "rules/qv004_assertion_roulette.h"
#include "rules/qv005_mystery_guest.h"
#include "rules/qv006_patch_stack.h"
#include "rules/qv007_empty_test.h"
#include "rules/qv008_context_patch_stack.h"

namespace quorvel {
namespace {

const QV001ConditionalTestLogic kQv001;
const QV002SleepInTest kQv002;
const QV003NoAssertion kQv003;
const QV004AssertionRoulette kQv004;
const QV005MysteryGuest kQv005;
const QV006PatchStack kQv006;
const QV007EmptyTest kQv007;
const QV008ContextPatchStack kQv008;

// The order in which the rules run, are listed and are reported.
constexpr const Rule* kRules[] = {
    &kQv001, &kQv002, &kQv003, &kQv004, &kQv005, &kQv006, &kQv007, &kQv008,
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

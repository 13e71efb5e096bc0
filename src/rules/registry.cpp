/*
 * Keeps one constant instance of each rule in a fixed table and answers lookups over it. The
 * functions below all walk that table from start to end, so its order carries through to the
 * families and the reported rules. The pointers handed out refer to static objects, so callers
 * must not delete them.
 */
#include "rules/registry.h"

#include <algorithm>

#include "rules/qv001_conditional_test_logic.h"
#include "rules/qv002_sleep_in_test.h"
#include "rules/qv003_no_assertion.h"
#include "rules/qv004_assertion_roulette.h"
#include "rules/qv005_mystery_guest.h"
#include "rules/qv006_patch_stack.h"
#include "rules/qv007_empty_test.h"
#include "rules/qv008_context_patch_stack.h"
#include "rules/qv101_unreachable_assertion.h"
#include "rules/qv102_discarded_comparison.h"
#include "rules/qv103_always_true_assertion.h"
#include "rules/qv104_fake_mock_assertion.h"
#include "rules/qv105_swallowed_assertion.h"
#include "rules/qv106_uncollected_test_class.h"

namespace quorvel {
namespace {

// Rules are stateless, so each has one instance, built before any code runs.
template <class R>
constinit const R kInstance{};

// Every rule, one row each, in code order: the order they run, are listed and are reported in.
constexpr const Rule* kRules[] = {
    &kInstance<QV001ConditionalTestLogic>,
    &kInstance<QV002SleepInTest>,
    &kInstance<QV003NoAssertion>,
    &kInstance<QV004AssertionRoulette>,
    &kInstance<QV005MysteryGuest>,
    &kInstance<QV006PatchStack>,
    &kInstance<QV007EmptyTest>,
    &kInstance<QV008ContextPatchStack>,
    &kInstance<QV101UnreachableAssertion>,
    &kInstance<QV102DiscardedComparison>,
    &kInstance<QV103AlwaysTrueAssertion>,
    &kInstance<QV104FakeMockAssertion>,
    &kInstance<QV105SwallowedAssertion>,
    &kInstance<QV106UncollectedTestClass>,
};

}  // namespace

RuleRegistry rule_registry() { return kRules; }

// Compares the whole code exactly, case included, and gives null when no rule has it, so callers
// must check before use.
const Rule* rule_by_code(std::string_view code) {
  for (const Rule* rule : rule_registry()) {
    if (rule->code() == code) return rule;
  }
  return nullptr;
}

std::vector<std::string_view> rule_families() {
  std::vector<std::string_view> families;
  for (const Rule* rule : rule_registry()) {
    // A rule with an empty family adds nothing, and a family shared by several rules is listed
    // once, at the place of its first rule.
    if (!rule->family().empty() && std::ranges::find(families, rule->family()) == families.end()) {
      families.push_back(rule->family());
    }
  }
  return families;
}

// Gives the rules enabled by default even without findings, and the others only when a finding
// carries their code.
std::vector<const Rule*> reported_rules(std::span<const Finding> findings) {
  std::vector<std::string_view> found;
  for (const Finding& finding : findings) {
    const Rule* rule = rule_by_code(finding.code);
    // The null test must come first, as a finding's code may match no rule; such a finding is
    // skipped.
    if (rule != nullptr && !rule->default_enabled() &&
        std::ranges::find(found, finding.code) == found.end()) {
      found.push_back(rule->code());
    }
  }
  std::vector<const Rule*> rules;
  // Walking the table again restores its order: findings of QV106, QV105 and QV106 leave `found`
  // as QV106, QV105, yet QV105 comes out first.
  for (const Rule* rule : rule_registry()) {
    if (rule->default_enabled() || std::ranges::find(found, rule->code()) != found.end()) {
      rules.push_back(rule);
    }
  }
  return rules;
}

}  // namespace quorvel

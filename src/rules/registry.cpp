#include "rules/registry.h"

#include <array>

#include "rules/qv006_patch_stack.h"
#include "rules/qv007_empty_test.h"
#include "rules/qv008_context_patch_stack.h"

namespace quorvel {
namespace {

const QV006PatchStack kQv006;
const QV007EmptyTest kQv007;
const QV008ContextPatchStack kQv008;

constexpr std::array<const Rule*, 3> kRules = {
    &kQv006,
    &kQv007,
    &kQv008,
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

#include "rules/registry.h"

#include <array>

#include "rules/qv005_mystery_guest.h"
#include "rules/qv007_empty_test.h"

namespace quorvel {
namespace {

const QV005MysteryGuest kQv005;
const QV007EmptyTest kQv007;

constexpr std::array<const Rule*, 2> kRules = {
    &kQv005,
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

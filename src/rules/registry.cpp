#include "rules/registry.h"

#include "rules/all_rules.h"

namespace quorvel {
namespace {

// Rules are stateless, so each has one instance, built before any code runs.
template <class R>
constinit const R kInstance{};

template <class... Rules>
constexpr const Rule* kRules[] = {&kInstance<Rules>...};

template <class... Rules>
RuleRegistry registry_of(RuleTypes<Rules...>) {
  return kRules<Rules...>;
}

}  // namespace

RuleRegistry rule_registry() { return registry_of(AllRules{}); }

const Rule* rule_by_code(std::string_view code) {
  for (const Rule* rule : rule_registry()) {
    if (rule->code() == code) return rule;
  }
  return nullptr;
}

}  // namespace quorvel

#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "rules/rule.h"

namespace quorvel {

// The rules in their fixed order: the order they run, are listed and are reported in.
using RuleRegistry = std::span<const Rule* const>;

RuleRegistry rule_registry();

// The registry rule whose code is exactly `code` (case-sensitive), or null.
const Rule* rule_by_code(std::string_view code);

// The families of the registry's rules, each once, in registry order.
std::vector<std::string_view> rule_families();

// The rules that a report of `findings` names: every rule on by default, and each other rule
// with a finding, in registry order. A report thus reads as it did before the rules that are
// off by default existed, until one of them finds something.
std::vector<const Rule*> reported_rules(std::span<const Finding> findings);

}  // namespace quorvel

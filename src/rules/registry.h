#pragma once

#include <span>
#include <string_view>

#include "rules/rule.h"

namespace quorvel {

// The rules in their fixed order: the order they run, are listed and are reported in.
using RuleRegistry = std::span<const Rule* const>;

RuleRegistry rule_registry();

// The registry rule whose code is exactly `code` (case-sensitive), or null.
const Rule* rule_by_code(std::string_view code);

}  // namespace quorvel

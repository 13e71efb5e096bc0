#pragma once

#include <string>
#include <string_view>

#include "rules/registry.h"

namespace quorvel {

// The rule table of `list-rules`: a header and one line per rule, in registry order.
std::string format_rule_list(RuleRegistry registry);

// The rule `explain` shows for a code or a name typed in any case, or null.
const Rule* rule_for_explain(std::string_view argument);

}  // namespace quorvel

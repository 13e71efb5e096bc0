#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rules/registry.h"

namespace quorvel {

// Which rules `list-rules` shows.
enum class Listed : std::uint8_t { OnByDefault, Every };

// The rule table of `list-rules`: a header and one line per rule that `listed` takes, in
// registry order.
std::string format_rule_list(RuleRegistry registry, Listed listed);

// The rule `explain` shows for a code or a name typed in any case, or null.
const Rule* rule_for_explain(std::string_view argument);

}  // namespace quorvel

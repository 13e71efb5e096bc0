#include "docs/rule_docs.h"

#include "text/utf8.h"

namespace quorvel {
namespace {

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

std::string format_rule_list(RuleRegistry registry, Listed listed) {
  std::string text = padded("CODE", 6) + padded("NAME", 26) + "DEFAULT\n";
  for (const Rule* rule : registry) {
    if (listed == Listed::OnByDefault && !rule->default_enabled()) continue;
    text += padded(rule->code(), 6) + padded(rule->name(), 26) +
            (rule->default_enabled() ? "on" : "off") + "\n";
  }
  return text;
}

const Rule* rule_for_explain(std::string_view argument) {
  // Rule codes are "QV" and digits. No character outside ASCII has an upper-case form among
  // those, even under the full Unicode mapping (which may expand ß and ligatures, but never
  // into Q, V or a digit), so ASCII upper-casing decides the lookup exactly as that would.
  const std::string upper = ascii_upper(argument);
  if (const Rule* rule = rule_by_code(upper)) return rule;
  // Names are lower-case ASCII, so comparing the upper-cased forms ignores case just as codes do.
  for (const Rule* rule : rule_registry()) {
    if (ascii_upper(rule->name()) == upper) return rule;
  }
  return nullptr;
}

}  // namespace quorvel

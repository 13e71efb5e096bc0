#include "discovery/ignore.h"

#include <algorithm>
#include <optional>
#include <string>

namespace quorvel {
namespace {

constexpr GlobSyntax kIgnoreSyntax{.star_crosses_separator = false, .braces = false};

// Whether the character at `index` is escaped by an odd run of backslashes before it.
bool is_escaped(std::string_view text, std::size_t index) {
  std::size_t backslashes = 0;
  while (backslashes < index && text[index - backslashes - 1] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

std::optional<IgnoreRule> parse_line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  while (line.ends_with(' ') && !is_escaped(line, line.size() - 1)) line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;

  IgnoreRule rule;
  if (line.front() == '!') {
    rule.negated = true;
    line.remove_prefix(1);
  }
  if (line.ends_with('/') && !is_escaped(line, line.size() - 1)) {
    rule.directory_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return std::nullopt;

  // A "/" at the start or in the middle ties the pattern to the ignore file's directory;
  // without one it matches a name at any depth.
  std::string pattern;
  if (line.front() == '/') {
    line.remove_prefix(1);
  } else if (line.find('/') == std::string_view::npos) {
    pattern = "**/";
  }
  pattern += line;
  Result<Glob> glob = compile_glob(pattern, kIgnoreSyntax);
  if (!glob) return std::nullopt;
  rule.glob = std::move(*glob);
  return rule;
}

}  // namespace

IgnoreRules parse_ignore_rules(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  IgnoreRules parsed;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (std::optional<IgnoreRule> rule = parse_line(text.substr(0, end))) {
      parsed.rules.push_back(std::move(*rule));
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return parsed;
}

IgnoreMatch match_ignore(const IgnoreRules& rules, std::string_view relative_path,
                         bool is_directory) {
  for (auto rule = rules.rules.rbegin(); rule != rules.rules.rend(); ++rule) {
    if (rule->directory_only && !is_directory) continue;
    if (glob_matches(rule->glob, relative_path)) {
      return rule->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
  }
  return IgnoreMatch::None;
}

}  // namespace quorvel

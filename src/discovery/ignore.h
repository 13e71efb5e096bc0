#pragma once

#include <string_view>
#include <vector>

#include "text/glob.h"

namespace quorvel {

// One line of an ignore file.
struct IgnoreRule {
  Glob glob;                    // matched against the path relative to the ignore file's directory
  bool negated = false;         // "!pattern": re-includes what an earlier rule ignored
  bool directory_only = false;  // "pattern/": matches directories only
};

// The rules of one ignore file (.gitignore syntax), in file order.
struct IgnoreRules {
  std::vector<IgnoreRule> rules;
};

// What an ignore file says about a path.
enum class IgnoreMatch { None, Ignore, Whitelist };

// Parses ignore-file text. Blank lines, comments and lines that are not valid patterns
// yield no rule.
IgnoreRules parse_ignore_rules(std::string_view text);

// The verdict of the last rule matching `relative_path` (relative to the ignore file's
// directory, "/"-separated), or None when no rule matches.
IgnoreMatch match_ignore(const IgnoreRules& rules, std::string_view relative_path,
                         bool is_directory);

}  // namespace quorvel

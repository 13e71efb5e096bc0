#include "engine/suppress.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "rules/registry.h"
#include "syntax/syntax_tree.h"
#include "text/glob.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kPrefix = "quorvel:";

// The codes between the brackets of a directive; empty pieces are dropped.
Scope code_list(std::string_view text) {
  // Without a comma, `substr(0, npos)` takes the whole remainder, so the last piece goes through
  // the same steps before the return. For example, `qv1, ,QV2` gives {QV1, QV2}.
  Scope scope;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = trim(text.substr(0, comma));
    if (!piece.empty()) scope.codes.insert(ascii_upper(piece));
    if (comma == std::string_view::npos) return scope;
    text.remove_prefix(comma + 1);
  }
}

// The scope of a directive body that starts with `keyword`, or none when the body only
// looks like one: an empty or unclosed list, or the keyword running into other text. `rest`
// is set to the text after the directive, where its reason is.
std::optional<Scope> directive_scope(std::string_view body, std::string_view keyword,
                                     std::string_view& rest) {
  // The caller has already checked that `body` starts with `keyword`. On a refusal `rest` is left
  // unset, so it may be read only when a scope comes back.
  const std::string_view after = body.substr(keyword.size());
  const std::string_view tail = trim_start(after);
  if (tail.starts_with('[')) {
    const std::size_t close = tail.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    Scope scope = code_list(tail.substr(1, close - 1));
    if (scope.codes.empty()) return std::nullopt;
    rest = tail.substr(close + 1);
    return scope;
  }
  // A bare keyword covers every code, but only at the end of the body or before a space: `ignore
  // -- legacy` qualifies, while `ignored` and `ignore-x` do not.
  if (after.empty() || leading_space_length(after) > 0) {
    rest = after;
    return Scope{.all = true, .codes = {}};
  }
  return std::nullopt;
}

// Whether the text after a directive holds a reason: anything but dashes and spaces.
bool holds_reason(std::string_view rest) {
  // Colons are passed over too, so `-- :` gives no reason while `-- legacy` does.
  return rest.find_first_not_of(" \t-:") != std::string_view::npos;
}

// Reads the directive that the "#" at `hash` of `line` starts, if it starts one, and says
// whether it did.
bool read_directive(std::string_view line, std::size_t hash, std::uint32_t number,
                    Suppressions& suppressions) {
  const std::string_view comment = trim_start(line.substr(hash + 1));
  if (!comment.starts_with(kPrefix)) return false;
  const std::string_view body = trim(comment.substr(kPrefix.size()));
  const auto column = static_cast<std::uint32_t>(hash + 1);
  std::string_view rest;

  if (body.starts_with("ignore-file")) {
    // A malformed ignore-file is no directive at all, never a line-level ignore.
    const std::optional<Scope> scope = directive_scope(body, "ignore-file", rest);
    if (!scope) return false;
    if (suppressions.file) {
      suppressions.file->add(*scope);
    } else {
      suppressions.file = *scope;
    }
    suppressions.directives.push_back({number, column, true, *scope, holds_reason(rest)});
    return true;
  }
  if (body.starts_with("ignore")) {
    if (std::optional<Scope> scope = directive_scope(body, "ignore", rest)) {
      suppressions.directives.push_back({number, column, false, *scope, holds_reason(rest)});
      suppressions.lines[number] = LineRun{number, std::move(*scope)};
      return true;
    }
  }
  return false;
}

// Reads the directive of the line starting at byte `start` of the tree's text.
void read_line(const SyntaxTree& tree, std::size_t start, std::string_view line,
               std::uint32_t number, Suppressions& suppressions) {
  // The first "#" counts, even when it sits inside a string literal.
  const std::size_t hash = line.find('#');
  if (hash == std::string_view::npos) return;
  if (read_directive(line, hash, number, suppressions)) return;
  // Otherwise a later "#" of the comment may start one; the prefix must follow it.
  if (line.find(kPrefix, hash + 1) == std::string_view::npos) return;
  for (std::size_t later = line.find('#', hash + 1); later != std::string_view::npos;
       later = line.find('#', later + 1)) {
    if (!tree.in_comment(start + later)) continue;
    if (read_directive(line, later, number, suppressions)) return;
  }
}

}  // namespace

// String literals are skipped whole, so braces of formatted strings form no span.
std::vector<LineSpan> bracket_spans(const SyntaxTree& tree) {
  std::vector<LineSpan> spans;
  std::size_t depth = 0;
  std::uint32_t start = 0;
  tree.walk_steps(tree.root(), [&](Node node) {
    if (tree.is_kind(node, "string")) return WalkStep::SkipChildren;
    if (!tree.is_leaf(node)) return WalkStep::Continue;
    const std::string_view token = tree.kind(node);
    const std::uint32_t line = tree.start_point(node).row + 1;
    if (token == "(" || token == "[" || token == "{") {
      if (depth == 0) start = line;
      ++depth;
    } else if ((token == ")" || token == "]" || token == "}") && depth > 0) {
      --depth;
      if (depth == 0 && line > start) {
        if (!spans.empty() && start <= spans.back().last) {
          spans.back().last = std::max(spans.back().last, line);
        } else {
          spans.push_back(LineSpan{start, line});
        }
      }
    }
    return WalkStep::Continue;
  });
  return spans;
}

// Stored codes are upper case, so the argument has to be folded the same way before the lookup.
bool Scope::holds(std::string_view code) const { return all || codes.contains(ascii_upper(code)); }

void Scope::add(const Scope& other) {
  if (all) return;
  if (other.all) {
    all = true;
    codes.clear();
    return;
  }
  codes.insert(other.codes.begin(), other.codes.end());
}

Suppressions scan_directives(const SyntaxTree& tree) {
  const std::string_view text = tree.source();
  Suppressions suppressions;
  std::uint32_t number = 0;
  for (std::size_t start = 0;;) {
    ++number;
    const std::size_t feed = text.find('\n', start);
    std::string_view line =
        text.substr(start, feed == std::string_view::npos ? feed : feed - start);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    read_line(tree, start, line, number, suppressions);
    if (feed == std::string_view::npos) return suppressions;
    start = feed + 1;
  }
}

void spread_over_spans(Suppressions& suppressions, const SyntaxTree& tree) {
  auto& lines = suppressions.lines;
  for (const LineSpan& span : bracket_spans(tree)) {
    // Before spreading every run is one line long, and merged spans never overlap.
    auto run = lines.lower_bound(span.first);
    if (run == lines.end() || run->first > span.last) continue;
    Scope combined;
    while (run != lines.end() && run->first <= span.last) {
      combined.add(run->second.scope);
      run = lines.erase(run);
    }
    lines.emplace(span.first, LineRun{span.last, std::move(combined)});
  }
}

bool covers_file(const Suppressions& suppressions, std::string_view code) {
  return suppressions.file && suppressions.file->holds(code);
}

bool covers(const Suppressions& suppressions, std::uint32_t line, std::string_view code) {
  if (covers_file(suppressions, code)) return true;
  auto run = suppressions.lines.upper_bound(line);
  if (run == suppressions.lines.begin()) return false;
  --run;
  return line <= run->second.last && run->second.scope.holds(code);
}

std::string_view finding_name(std::string_view code) {
  if (const Rule* rule = rule_by_code(code)) return rule->name();
  for (const DirectiveCheck& check :
       {kUnusedDirective, kUnknownDirectiveCode, kDirectiveWithoutReason}) {
    if (check.code == code) return check.name;
  }
  return "unknown";
}

void apply_suppressions(const Suppressions& suppressions, const std::filesystem::path& path,
                        const Config& config, std::vector<Finding>& findings) {
  const std::vector<Directive>& directives = suppressions.directives;
  // Parallel to `directives`, by index.
  std::vector<bool> used(directives.size(), false);
  // The directives that cover a finding: the file's that hold its code, and those of the line
  // run that covers it.
  const auto note_use = [&](const Finding& finding) {
    auto run = suppressions.lines.upper_bound(finding.line);
    const bool in_run =
        run != suppressions.lines.begin() && finding.line <= std::prev(run)->second.last;
    const std::uint32_t first = in_run ? std::prev(run)->first : 0;
    const std::uint32_t last = in_run ? std::prev(run)->second.last : 0;
    // A merged run no longer tells which comment supplied a code, so each directive's own scope
    // and line are checked again. Every directive that matches is marked, so two that cover the
    // same finding both count as used.
    for (std::size_t i = 0; i < directives.size(); ++i) {
      const Directive& directive = directives[i];
      if (!directive.scope.holds(finding.code)) continue;
      if (directive.whole_file || (in_run && directive.line >= first && directive.line <= last)) {
        used[i] = true;
      }
    }
  };
  std::erase_if(findings, [&](const Finding& finding) {
    if (!covers(suppressions, finding.line, finding.code)) return false;
    if (config.report_directives) note_use(finding);
    return true;
  });
  if (!config.report_directives) return;
  const auto ran = [&](std::string_view code) {
    const Rule* rule = rule_by_code(code);
    return rule && runs_under(*rule, config);
  };
  for (std::size_t i = 0; i < directives.size(); ++i) {
    const Directive& directive = directives[i];
    // Directive findings are appended after the removal above, so the directives do not suppress
    // them here, and the vector may no longer be in position order.
    const auto add = [&](std::string_view code, std::string message) {
      findings.push_back(Finding{.message = std::move(message),
                                 .path = path,
                                 .code = code,
                                 .line = directive.line,
                                 .column = directive.column});
    };
    // A directive for a rule that did not run cannot be judged; one that names no rule is
    // reported for that.
    const bool names_rule = std::ranges::any_of(
        directive.scope.codes, [](const std::string& code) { return rule_by_code(code); });
    // `names_rule` is needed because `all_of` would also hold for a list of nothing but unknown
    // codes. In a mixed list the unknown codes are passed over, and the known ones must all have
    // run.
    const bool judged =
        directive.scope.all ||
        (names_rule && std::ranges::all_of(directive.scope.codes, [&](const std::string& code) {
           return !rule_by_code(code) || ran(code);
         }));
    if (!used[i] && judged) add(kUnusedDirective.code, "directive silences nothing");
    // The scope is a set of upper-case codes, so `ignore[x9, X9]` yields one finding, naming `X9`.
    for (const std::string& code : directive.scope.codes) {
      if (!rule_by_code(code)) add(kUnknownDirectiveCode.code, "directive names no rule: " + code);
    }
    if (!directive.has_reason) {
      add(kDirectiveWithoutReason.code, "directive gives no reason: add `-- <reason>`");
    }
  }
}

void apply_per_file_ignores(const std::filesystem::path& path, const Config& config,
                            std::vector<Finding>& findings) {
  // Without a configuration file there is no folder for the globs to be relative to.
  if (config.per_file_ignores.empty() || config.file.empty() || findings.empty()) return;
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::absolute(config.file, error).lexically_normal().parent_path();
  // The path is worked out from its spelling alone, without resolving symbolic links. With the
  // configuration in `/p`, `/p/src/../a.py` becomes `a.py`, and a file outside that folder gets a
  // path starting with `..`.
  const std::string relative = std::filesystem::absolute(path, error)
                                   .lexically_normal()
                                   .lexically_relative(folder)
                                   .generic_string();
  std::vector<std::string_view> ignored;
  for (const auto& [pattern, codes] : config.per_file_ignores) {
    // A pattern that does not compile matches no file, and the codes of all matching patterns add
    // up.
    const Result<Glob> glob = compile_glob(pattern);
    if (glob && glob_matches(*glob, relative))
      ignored.insert(ignored.end(), codes.begin(), codes.end());
  }
  if (ignored.empty()) return;
  // Codes are compared exactly here, case included, unlike in `Scope::holds`.
  std::erase_if(findings, [&](const Finding& finding) {
    return std::ranges::find(ignored, finding.code) != ignored.end();
  });
}

}  // namespace quorvel

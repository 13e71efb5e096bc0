#include "engine/suppress.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "discovery/glob.h"
#include "syntax/syntax_tree.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kPrefix = "quorvel:";

// The codes between the brackets of a directive; empty pieces are dropped.
Scope code_list(std::string_view text) {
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
// looks like one: an empty or unclosed list, or the keyword running into other text.
std::optional<Scope> directive_scope(std::string_view body, std::string_view keyword) {
  const std::string_view after = body.substr(keyword.size());
  const std::string_view tail = trim_start(after);
  if (tail.starts_with('[')) {
    const std::size_t close = tail.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    Scope scope = code_list(tail.substr(1, close - 1));
    if (scope.codes.empty()) return std::nullopt;
    return scope;
  }
  if (after.empty() || leading_space_length(after) > 0) return Scope{.all = true, .codes = {}};
  return std::nullopt;
}

void read_line(std::string_view line, std::uint32_t number, Suppressions& suppressions) {
  // Only the first "#" counts, even when it sits inside a string literal.
  const std::size_t hash = line.find('#');
  if (hash == std::string_view::npos) return;
  const std::string_view comment = trim_start(line.substr(hash + 1));
  if (!comment.starts_with(kPrefix)) return;
  const std::string_view body = trim(comment.substr(kPrefix.size()));

  if (body.starts_with("ignore-file")) {
    // A malformed ignore-file is no directive at all, never a line-level ignore.
    const std::optional<Scope> scope = directive_scope(body, "ignore-file");
    if (!scope) return;
    if (suppressions.file) {
      suppressions.file->add(*scope);
    } else {
      suppressions.file = *scope;
    }
  } else if (body.starts_with("ignore")) {
    if (std::optional<Scope> scope = directive_scope(body, "ignore")) {
      suppressions.lines[number] = LineRun{number, std::move(*scope)};
    }
  }
}

struct Span {
  std::uint32_t first;
  std::uint32_t last;
};

// The multi-line bracket spans of the tree in document order, those sharing a line joined.
// String literals are skipped whole, so braces of formatted strings form no span.
std::vector<Span> bracket_spans(const SyntaxTree& tree) {
  std::vector<Span> spans;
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
          spans.push_back(Span{start, line});
        }
      }
    }
    return WalkStep::Continue;
  });
  return spans;
}

}  // namespace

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

Suppressions scan_directives(std::string_view text) {
  Suppressions suppressions;
  std::uint32_t number = 0;
  for (;;) {
    ++number;
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    read_line(line, number, suppressions);
    if (feed == std::string_view::npos) return suppressions;
    text.remove_prefix(feed + 1);
  }
}

void spread_over_spans(Suppressions& suppressions, const SyntaxTree& tree) {
  auto& lines = suppressions.lines;
  for (const Span& span : bracket_spans(tree)) {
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

void apply_per_file_ignores(const std::filesystem::path& path, const Config& config,
                            std::vector<Finding>& findings) {
  if (config.per_file_ignores.empty() || config.file.empty() || findings.empty()) return;
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::absolute(config.file, error).lexically_normal().parent_path();
  const std::string relative = std::filesystem::absolute(path, error)
                                   .lexically_normal()
                                   .lexically_relative(folder)
                                   .generic_string();
  std::vector<std::string_view> ignored;
  for (const auto& [pattern, codes] : config.per_file_ignores) {
    const Result<Glob> glob = compile_glob(pattern);
    if (glob && glob_matches(*glob, relative))
      ignored.insert(ignored.end(), codes.begin(), codes.end());
  }
  if (ignored.empty()) return;
  std::erase_if(findings, [&](const Finding& finding) {
    return std::ranges::find(ignored, finding.code) != ignored.end();
  });
}

}  // namespace quorvel

/*
 * Turns rule findings, which carry a 1-based line and byte column, into byte ranges of the text,
 * and those into the JSON the language server protocol uses for diagnostics and hovers. Locating
 * comes first, and what it yields feeds the rest, which work in byte offsets until the range is
 * written in the client's encoding. Lookups by line are binary searches on the start offset, so
 * the diagnostics must be sorted by it; locating keeps its input's order and does not sort.
 */
#include "server/diagnostics.h"

#include <algorithm>
#include <string>
#include <utility>

#include "rules/registry.h"

namespace quorvel::server {
namespace {

constexpr int kSeverityWarning = 2;

// The byte offset of a finding's 1-based line (the tree's rows are the protocol's lines) and
// 1-based byte column, clamped to the text.
std::size_t finding_offset(const LineIndex& lines, const Finding& finding) {
  // Subtracting 1 from a zero would give no valid position, so such a finding goes to the end of
  // the text.
  if (finding.line == 0 || finding.column == 0) return lines.text().size();
  return lines.offset(Position{finding.line - 1, finding.column - 1}, PositionEncoding::Utf8);
}

// Where the marked bytes starting at `start` end, read from the nodes that start there,
// innermost first.
std::size_t marked_end(const SyntaxTree& tree, std::size_t start, std::size_t line_end) {
  // A start at or past the line's end yields an empty range there.
  if (start >= line_end) return line_end;
  // In pre-order the nodes that start at a byte lie together, the outermost first.
  const std::span<const NodeEntry> entries = tree.entries();
  const auto start_byte = [](const NodeEntry& entry) { return ts_node_start_byte(entry.node); };
  const auto byte = static_cast<std::uint32_t>(start);
  const auto outermost = std::ranges::lower_bound(entries, byte, {}, start_byte);
  const auto past = std::ranges::upper_bound(outermost, entries.end(), byte, {}, start_byte);
  std::size_t end = 0;
  for (auto entry = past; entry != outermost;) {
    const TSNode node = (--entry)->node;
    const std::string_view kind = kind_name(entry->symbol);
    if (kind == "function_definition" || kind == "class_definition") {
      const TSNode name = ts_node_child_by_field_name(node, "name", 4);
      // A name that a backslash continuation puts on a later line fails this test, and the
      // definition is then treated like other nodes.
      if (!ts_node_is_null(name) && ts_node_end_byte(name) <= line_end) {
        return ts_node_end_byte(name);
      }
    }
    // Going outwards the ends never shrink, so the last one that fits is the widest: for `a.b(`
    // with its call closed on a later line, the ends 1 and 3 are taken and the call's is passed
    // over.
    if (ts_node_end_byte(node) <= line_end) end = ts_node_end_byte(node);
  }
  // `end` is still 0 when no node fitted, and equals `start` when only empty nodes did.
  return end > start ? end : line_end;
}

}  // namespace

std::vector<Diagnostic> locate_findings(const LineIndex& lines, const SyntaxTree& tree,
                                        std::vector<Finding> findings) {
  std::vector<Diagnostic> located;
  located.reserve(findings.size());
  for (Finding& finding : findings) {
    const std::size_t start = finding_offset(lines, finding);
    const std::size_t end = marked_end(tree, start, lines.line_end(start));
    located.push_back(Diagnostic{std::move(finding), start, end});
  }
  return located;
}

nlohmann::json range_json(std::size_t start, std::size_t end, const LineIndex& lines,
                          PositionEncoding encoding) {
  const auto position = [&](std::size_t offset) {
    const Position at = lines.position(offset, encoding);
    return nlohmann::json{{"line", at.line}, {"character", at.character}};
  };
  return nlohmann::json{{"start", position(start)}, {"end", position(end)}};
}

nlohmann::json diagnostics_json(std::span<const Diagnostic> diagnostics, const LineIndex& lines,
                                PositionEncoding encoding) {
  nlohmann::json list = nlohmann::json::array();
  for (const Diagnostic& diagnostic : diagnostics) {
    // Null for a code the registry lacks; the rule name sent is then empty.
    const Rule* rule = rule_by_code(diagnostic.finding.code);
    list.push_back({
        {"range", range_json(diagnostic.start, diagnostic.end, lines, encoding)},
        {"severity", kSeverityWarning},
        {"code", diagnostic.finding.code},
        {"source", "quorvel"},
        {"message", diagnostic.finding.message},
        {"data", {{"rule", rule ? rule->name() : std::string_view()}}},
    });
  }
  return list;
}

std::span<const Diagnostic> diagnostics_on_lines(std::span<const Diagnostic> diagnostics,
                                                 const LineIndex& lines, std::uint32_t first,
                                                 std::uint32_t last) {
  if (first > last || first >= lines.line_count()) return {};
  const std::size_t from = lines.line_start(first);
  // `last` may lie past the text; it is clamped to the final line.
  const std::size_t to =
      lines.line_end(lines.line_start(std::min<std::size_t>(last, lines.line_count() - 1)));
  const auto starts = [](const Diagnostic& diagnostic) { return diagnostic.start; };
  const auto begin = std::ranges::lower_bound(diagnostics, from, {}, starts);
  // The upper bound keeps a diagnostic that starts right at the line's end: for a first line `ab`,
  // starts 0 to 2 are kept.
  const auto end = std::ranges::upper_bound(begin, diagnostics.end(), to, {}, starts);
  return {begin, end};
}

nlohmann::json hover_json(std::span<const Diagnostic> diagnostics, std::size_t offset,
                          const LineIndex& lines, PositionEncoding encoding) {
  const std::uint32_t line = lines.point(offset).row;
  const std::span<const Diagnostic> on_line = diagnostics_on_lines(diagnostics, lines, line, line);
  std::vector<const Diagnostic*> shown;
  // Two passes put the covering diagnostics first, so a rule with several on the line is
  // represented by a covering one if it has any.
  for (const bool covering : {true, false}) {
    for (const Diagnostic& diagnostic : on_line) {
      if (covering != (diagnostic.start <= offset && offset <= diagnostic.end)) continue;
      const Rule* rule = rule_by_code(diagnostic.finding.code);
      if (!rule || std::ranges::any_of(shown, [&](const Diagnostic* other) {
            return other->finding.code == rule->code();
          })) {
        continue;
      }
      shown.push_back(&diagnostic);
    }
  }
  if (shown.empty()) return nullptr;
  std::string markdown;
  for (const Diagnostic* diagnostic : shown) {
    if (!markdown.empty()) markdown += "\n---\n\n";
    // Not null here, since diagnostics without a registry rule were skipped above.
    markdown += rule_by_code(diagnostic->finding.code)->docs();
  }
  return nlohmann::json{
      {"contents", {{"kind", "markdown"}, {"value", markdown}}},
      {"range", range_json(shown.front()->start, shown.front()->end, lines, encoding)},
  };
}

}  // namespace quorvel::server

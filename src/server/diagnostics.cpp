/*
 * Turns lint findings, which carry a line and a column, into byte ranges of the text, and those
 * into the protocol's JSON. `locate_findings` runs first; `diagnostics_json` and `hover_json` work
 * on its result and turn offsets back into positions through `range_json`. The line index given at
 * each step must be of the same text, since the stored offsets fit no other.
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
std::size_t finding_offset(std::string_view text, const LineIndex& lines, const Finding& finding) {
  if (finding.line == 0 || finding.column == 0) return text.size();
  return lines.offset(Position{finding.line - 1, finding.column - 1}, PositionEncoding::Utf8);
}

// Where the marked bytes starting at `start` end.
std::size_t marked_end(const TSTree* tree, std::size_t start, std::size_t line_end) {
  if (tree && start < line_end) {
    const TSNode root = ts_tree_root_node(tree);
    const auto byte = static_cast<std::uint32_t>(start);
    // Climbs from the smallest node over the byte while the parents also start there and end on
    // the line: for `foo.bar(1)` at byte 0, `end` grows from 3 to 7 to 10.
    TSNode node = ts_node_descendant_for_byte_range(root, byte, byte + 1);
    std::size_t end = 0;
    while (!ts_node_is_null(node) && ts_node_start_byte(node) == byte &&
           ts_node_end_byte(node) <= line_end) {
      end = ts_node_end_byte(node);
      node = ts_node_parent(node);
    }
    // `end` is still 0 when the smallest node begins before `start`, as in the middle of a token,
    // or runs past the line.
    if (end > start) return end;
  }
  return line_end;
}

}  // namespace

std::vector<Diagnostic> locate_findings(std::string_view text, const LineIndex& lines,
                                        const TSTree* tree, std::vector<Finding> findings) {
  std::vector<Diagnostic> located;
  for (Finding& finding : findings) {
    const std::size_t start = finding_offset(text, lines, finding);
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

nlohmann::json hover_json(std::span<const Diagnostic> diagnostics, std::size_t offset,
                          const LineIndex& lines, PositionEncoding encoding) {
  std::string markdown;
  std::vector<std::string_view> shown;
  const Diagnostic* first = nullptr;
  for (const Diagnostic& diagnostic : diagnostics) {
    // Both ends count: a range of 4 to 9 still answers at 9, just after its last byte, and an
    // empty range can be hit.
    if (offset < diagnostic.start || offset > diagnostic.end) continue;
    const Rule* rule = rule_by_code(diagnostic.finding.code);
    if (!rule || std::ranges::find(shown, rule->code()) != shown.end()) continue;
    if (!markdown.empty()) markdown += "\n---\n\n";
    markdown += rule->docs();
    shown.push_back(rule->code());
    // Several rules may add their text, but the hover's range is that of the first match alone.
    if (!first) first = &diagnostic;
  }
  if (!first) return nullptr;
  return nlohmann::json{
      {"contents", {{"kind", "markdown"}, {"value", markdown}}},
      {"range", range_json(first->start, first->end, lines, encoding)},
  };
}

}  // namespace quorvel::server

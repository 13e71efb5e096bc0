/*
 * Remembers the findings of each linted test so that a test whose code has not changed can reuse
 * them, shifted to its present lines. Entries are replaced as a whole after a lint and dropped
 * when the settings differ. The changes given to a lookup must run from the text that was last
 * kept, because start offsets are mapped back through them.
 */
#include "server/kept_findings.h"

#include <algorithm>
#include <tuple>

#include "syntax/node_table.h"

namespace quorvel::server {
namespace {

// The module-level statement that holds `node`, or the node itself.
Node outermost(const SyntaxTree& tree, Node node) {
  for (std::optional<Node> parent = tree.parent(node); parent && *parent != tree.root();
       parent = tree.parent(*parent)) {
    node = *parent;
  }
  return node;
}

std::uint32_t size_of(const SyntaxTree& tree, Node node) {
  return tree.entries()[node.position].end - node.position;
}

}  // namespace

void KeptFindings::keep_only_under(
    const std::pair<std::filesystem::path, std::uint64_t>& settings) {
  if (settings != settings_) clear();
  settings_ = settings;
}

std::optional<TestFindings> KeptFindings::of(const SyntaxTree& tree, const TestFunction& test,
                                             const Changes& since) const {
  if (tests_.empty()) return std::nullopt;
  const Node definition = outermost(tree, test.node);
  const TSNode node = tree.entries()[definition.position].node;
  const ByteRange bytes{ts_node_start_byte(node), ts_node_end_byte(node)};
  // A change that merely touches the definition's edge also rules out reuse.
  const auto changed = std::ranges::lower_bound(since.changed, bytes.start, {}, &ByteRange::end);
  if (changed != since.changed.end() && changed->start <= bytes.end) return std::nullopt;
  const std::optional<std::uint32_t> before =
      offset_before_edits(static_cast<std::uint32_t>(bytes.start), since.edits);
  if (!before) return std::nullopt;
  // Tests in one class share the same outermost statement and start byte, so their distance from
  // it in the node table tells them apart.
  const std::uint32_t offset = test.node.position - definition.position;
  // This search needs the entries ordered by byte and then offset; keep stores them as they come,
  // so its input must be in document order.
  const auto kept = std::ranges::lower_bound(
      tests_, std::tuple(*before, offset), {},
      [](const KeptTest& candidate) { return std::tuple(candidate.byte, candidate.offset); });
  if (kept == tests_.end() || kept->byte != *before || kept->offset != offset ||
      kept->symbol != tree.symbol(definition) || kept->size != size_of(tree, definition)) {
    return std::nullopt;
  }
  // The definition's code is what it was, so each finding stays where it was in it.
  const TSPoint to = ts_node_start_point(node);
  TestFindings moved = kept->findings;
  for (Finding& finding : moved) {
    const std::uint32_t rows = finding.line - 1 - kept->start.row;
    if (rows == 0) finding.column = finding.column - kept->start.column + to.column;
    finding.line = to.row + 1 + rows;
  }
  return moved;
}

void KeptFindings::keep(const SyntaxTree& tree, std::vector<TestLint> per_test) {
  tests_.clear();
  tests_.reserve(per_test.size());
  for (TestLint& lint : per_test) {
    const Node definition = outermost(tree, lint.test);
    const TSNode node = tree.entries()[definition.position].node;
    // Records positions and sizes rather than nodes, so a later tree can be matched against them.
    tests_.push_back(KeptTest{.byte = ts_node_start_byte(node),
                              .start = ts_node_start_point(node),
                              .symbol = tree.symbol(definition),
                              .size = size_of(tree, definition),
                              .offset = lint.test.position - definition.position,
                              .findings = std::move(lint.findings)});
  }
}

void KeptFindings::clear() { tests_.clear(); }

}  // namespace quorvel::server

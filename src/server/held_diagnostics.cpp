#include "server/held_diagnostics.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "syntax/tests_in_file.h"

namespace quorvel::server {
namespace {

// The bytes of the test, from its first decorator.
ByteRange test_range(const SyntaxTree& tree, Node test) {
  Node start = test;
  if (const std::optional<Node> parent = tree.parent(test);
      parent && tree.is_kind(*parent, "decorated_definition")) {
    start = *parent;
  }
  return ByteRange{ts_node_start_byte(tree.entries()[start.position].node),
                   ts_node_end_byte(tree.entries()[test.position].node)};
}

bool holds(ByteRange range, std::size_t offset) {
  return range.start <= offset && offset <= range.end;
}

}  // namespace

std::vector<ByteRange> unparsed_ranges(const SyntaxTree& tree) {
  const std::vector<Node> errors = tree.syntax_errors();
  if (errors.empty()) return {};
  std::vector<ByteRange> tests;
  for (const Node test : find_test_functions(tree)) tests.push_back(test_range(tree, test));
  std::vector<ByteRange> ranges;
  for (const Node error : errors) {
    const TSNode node = tree.entries()[error.position].node;
    ByteRange range{ts_node_start_byte(node), ts_node_end_byte(node)};
    // The tests it overlaps: with one around it, that test; else it and all of them.
    auto test = std::ranges::lower_bound(tests, range.start, {}, &ByteRange::end);
    for (; test != tests.end() && test->start <= range.end; ++test) {
      range = ByteRange{std::min(range.start, test->start), std::max(range.end, test->end)};
    }
    ranges.push_back(range);
  }
  std::ranges::sort(ranges, {}, &ByteRange::start);
  std::vector<ByteRange> merged;
  for (const ByteRange& range : ranges) {
    if (!merged.empty() && range.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

void move_through_edits(std::vector<Diagnostic>& diagnostics, std::span<const TSInputEdit> edits,
                        const LineIndex& lines) {
  for (const TSInputEdit& edit : edits) {
    const auto moved = [&](std::size_t offset) {
      return offset - edit.old_end_byte + edit.new_end_byte;
    };
    std::erase_if(diagnostics, [&](const Diagnostic& diagnostic) {
      return diagnostic.start >= edit.start_byte && diagnostic.start < edit.old_end_byte;
    });
    for (Diagnostic& diagnostic : diagnostics) {
      if (diagnostic.start >= edit.old_end_byte) diagnostic.start = moved(diagnostic.start);
      if (diagnostic.end >= edit.old_end_byte) {
        diagnostic.end = moved(diagnostic.end);
      } else if (diagnostic.end > edit.start_byte) {
        diagnostic.end = edit.new_end_byte;
      }
    }
  }
  for (Diagnostic& diagnostic : diagnostics) {
    const TSPoint at = lines.point(diagnostic.start);
    diagnostic.finding.line = at.row + 1;
    diagnostic.finding.column = at.column + 1;
  }
}

std::vector<Diagnostic> hold_unparsed(std::vector<Diagnostic> fresh, std::vector<Diagnostic> shown,
                                      std::span<const ByteRange> unparsed) {
  if (unparsed.empty()) return fresh;
  const auto in_unparsed = [&](const Diagnostic& diagnostic) {
    const auto range = std::ranges::lower_bound(unparsed, diagnostic.start, {}, &ByteRange::end);
    return range != unparsed.end() && holds(*range, diagnostic.start);
  };
  std::erase_if(fresh, in_unparsed);
  std::erase_if(shown, [&](const Diagnostic& diagnostic) { return !in_unparsed(diagnostic); });
  std::vector<Diagnostic> held;
  held.reserve(fresh.size() + shown.size());
  std::ranges::merge(std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()),
                     std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()),
                     std::back_inserter(held), {}, &Diagnostic::start, &Diagnostic::start);
  return held;
}

}  // namespace quorvel::server

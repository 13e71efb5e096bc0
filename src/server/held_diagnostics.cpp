/*
 * Decides which stretches of a half-typed text have findings that can't be relied on, and keeps
 * earlier results there while new ones are used elsewhere. The stretches come from the tree's
 * syntax errors, joined with the tests found now and those known before; tests and diagnostics are
 * then chosen from the new or the old list by whether their start falls in a stretch. Old
 * positions have to be moved through the edits first, since offsets are compared in the present
 * text. The lookups are binary searches, so the lists must be in document order.
 */
#include "server/held_diagnostics.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "syntax/tests_in_file.h"

namespace quorvel::server {
namespace {

// The bytes of the test, from its first decorator.
ByteRange test_range(const SyntaxTree& tree, Node test) {
  Node start = test;
  // Decorators belong to the parent node, so starting there lets an error or edit inside a
  // decorator count as touching the test.
  if (const std::optional<Node> parent = tree.parent(test);
      parent && tree.is_kind(*parent, "decorated_definition")) {
    start = *parent;
  }
  return ByteRange{ts_node_start_byte(tree.entries()[start.position].node),
                   ts_node_end_byte(tree.entries()[test.position].node)};
}

// Both ends count, so an empty range such as {30, 30} still holds offset 30.
bool holds(ByteRange range, std::size_t offset) {
  return range.start <= offset && offset <= range.end;
}

// The bytes of the text now that `edits` (in the order they were made) wrote or deleted at,
// merged, in order; past a few dozen edits, as a replace-all sends, all of it.
std::vector<ByteRange> written_ranges(std::span<const TSInputEdit> edits) {
  constexpr std::size_t kMostEditsTraced = 64;
  // With the whole text taken as written, every test counts as reached, so syntax errors alone
  // decide what is unparsed.
  if (edits.size() > kMostEditsTraced) return {ByteRange{0, SIZE_MAX}};
  std::vector<ByteRange> written;
  for (const TSInputEdit& edit : edits) {
    // Earlier ranges are in the coordinates from before this edit, so they move first. After {10,
    // 13} is written, inserting 2 bytes at 4 turns it into {12, 15}, and {4, 6} is added.
    move_through_edits(written, std::span(&edit, 1));
    written.push_back(ByteRange{edit.start_byte, edit.new_end_byte});
  }
  merge_ranges(written);
  return written;
}

}  // namespace

std::vector<ByteRange> test_ranges(const SyntaxTree& tree) {
  std::vector<ByteRange> ranges;
  for (const Node test : find_test_functions(tree)) ranges.push_back(test_range(tree, test));
  return ranges;
}

std::vector<ByteRange> unparsed_ranges(const SyntaxTree& tree, const std::vector<ByteRange>* known,
                                       std::span<const TSInputEdit> edits) {
  const std::vector<Node> errors = tree.syntax_errors();
  // A clean parse gives an empty result, which makes known_tests and hold_unparsed return the new
  // lists untouched.
  if (errors.empty()) return {};
  const std::vector<ByteRange> written = written_ranges(edits);
  // A test that no edit reached and that is one only now or only then is so by what the
  // parser made of an error elsewhere, as of methods that an open call moves to another class.
  const std::vector<ByteRange> tests = test_ranges(tree);
  // Finds the first written range that ends at or after the test's start; the test is reached if
  // that range begins no later than the test's end, so merely touching it counts.
  const auto unreached = [&](const ByteRange& test) {
    const auto edited = std::ranges::lower_bound(written, test.start, {}, &ByteRange::end);
    return edited == written.end() || edited->start > test.end;
  };
  // Tests are matched by start alone, so one whose end has moved is still the same test.
  const auto only_in = [&](const ByteRange& test, std::span<const ByteRange> others) {
    const auto same = std::ranges::lower_bound(others, test.start, {}, &ByteRange::start);
    return (same == others.end() || same->start != test.start) && unreached(test);
  };
  struct Part {
    ByteRange range;
    bool unparsed;
  };
  std::vector<Part> parts;
  for (const Node error : errors) {
    const TSNode node = tree.entries()[error.position].node;
    parts.push_back({ByteRange{ts_node_start_byte(node), ts_node_end_byte(node)}, true});
  }
  // A test present both now and before goes in unmarked: it widens a stretch it overlaps but
  // doesn't create one. Before the first lint there is nothing to compare with, so no test is
  // marked.
  for (const ByteRange& test : tests) parts.push_back({test, known && only_in(test, *known)});
  if (known) {
    for (const ByteRange& test : *known) parts.push_back({test, only_in(test, tests)});
  }
  std::ranges::sort(parts, {}, [](const Part& part) { return part.range.start; });
  // Overlapping parts join; a joined part with an unparsed one in it is unparsed.
  std::vector<ByteRange> merged;
  std::optional<Part> joined;
  // Sorting by start lets one pass join the parts. Tests {40, 80} now and {75, 120} before, with
  // an error at {50, 60}, become one unparsed range {40, 120}; without the error, and with neither
  // test marked, the joined part is discarded.
  for (const Part& part : parts) {
    if (joined && part.range.start <= joined->range.end) {
      joined->range.end = std::max(joined->range.end, part.range.end);
      joined->unparsed = joined->unparsed || part.unparsed;
      continue;
    }
    if (joined && joined->unparsed) merged.push_back(joined->range);
    joined = part;
  }
  if (joined && joined->unparsed) merged.push_back(joined->range);
  return merged;
}

std::vector<ByteRange> known_tests(std::vector<ByteRange> tests,
                                   const std::vector<ByteRange>* known,
                                   std::span<const ByteRange> unparsed) {
  // Without earlier tests there is nothing to put in place of the new ones, so these stand even
  // inside unparsed ranges.
  if (!known || unparsed.empty()) return tests;
  const auto in_unparsed = [&](const ByteRange& test) {
    const auto range = std::ranges::lower_bound(unparsed, test.start, {}, &ByteRange::end);
    return range != unparsed.end() && holds(*range, test.start);
  };
  // The same predicate removes from one list and selects from the other, so a stretch takes its
  // tests from a single source.
  std::erase_if(tests, in_unparsed);
  std::ranges::copy_if(*known, std::back_inserter(tests), in_unparsed);
  // The old tests were appended at the end, and unparsed_ranges searches its known tests by start,
  // so the order has to be restored.
  std::ranges::sort(tests, {}, &ByteRange::start);
  return tests;
}

// For an edit replacing bytes 10 to 20 with 3 new ones, {15, 30} becomes {10, 23} and {5, 15}
// becomes {5, 13}. An insertion at a range's start pushes the range along, while one at its end
// makes it grow.
void move_through_edits(std::vector<ByteRange>& ranges, std::span<const TSInputEdit> edits) {
  for (const TSInputEdit& edit : edits) {
    // Called just for offsets at or past the old end, so the unsigned subtraction can't wrap.
    const auto moved = [&](std::size_t offset) {
      return offset - edit.old_end_byte + edit.new_end_byte;
    };
    // The last condition spares ranges from pure insertions, which replace nothing; otherwise an
    // empty range at the insertion point would be dropped.
    std::erase_if(ranges, [&](const ByteRange& range) {
      return range.start >= edit.start_byte && range.end <= edit.old_end_byte &&
             edit.old_end_byte > edit.start_byte;
    });
    for (ByteRange& range : ranges) {
      if (range.start >= edit.old_end_byte) {
        range.start = moved(range.start);
      } else if (range.start > edit.start_byte) {
        range.start = edit.start_byte;
      }
      if (range.end >= edit.old_end_byte) {
        range.end = moved(range.end);
      } else if (range.end > edit.start_byte) {
        range.end = edit.new_end_byte;
      }
    }
  }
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
    // After the erasure a start lies either before the edit or at or past its old end, so only an
    // end can fall inside the replaced bytes.
    for (Diagnostic& diagnostic : diagnostics) {
      if (diagnostic.start >= edit.old_end_byte) diagnostic.start = moved(diagnostic.start);
      if (diagnostic.end >= edit.old_end_byte) {
        diagnostic.end = moved(diagnostic.end);
      } else if (diagnostic.end > edit.start_byte) {
        diagnostic.end = edit.new_end_byte;
      }
    }
  }
  // Done once after the last edit, because the line index describes the final text and
  // intermediate offsets would be looked up wrongly. Rows and columns count from 0 there and from
  // 1 in findings.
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
  // Merging relies on both inputs being ordered by start already; erasing elements has kept that
  // order.
  std::ranges::merge(std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()),
                     std::make_move_iterator(shown.begin()), std::make_move_iterator(shown.end()),
                     std::back_inserter(held), {}, &Diagnostic::start, &Diagnostic::start);
  return held;
}

}  // namespace quorvel::server

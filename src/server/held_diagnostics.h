#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <span>
#include <vector>

#include "server/diagnostics.h"
#include "server/positions.h"
#include "syntax/syntax_tree.h"

namespace quorvel::server {

// The bytes of each test of the tree, from its first decorator, in document order.
std::vector<ByteRange> test_ranges(const SyntaxTree& tree);

// The parts of the tree's text being typed, whose findings are not to be believed yet: each
// node the parser could not fit or had to make up, with the tests it overlaps, and in turn
// the tests those overlap, merged, in document order; and each test that no edit since the
// last lint reached and that is a test only now or only then. The tests are those of the
// tree and those
// `known` at the last lint (moved through the `edits` made since, in order), since a call left
// open can turn the tests after it into statements of the module, which no test of the tree
// holds; `known` is null before the first lint. A node outside every test stands alone. None
// when the text parsed cleanly.
std::vector<ByteRange> unparsed_ranges(const SyntaxTree& tree, const std::vector<ByteRange>* known,
                                       std::span<const TSInputEdit> edits);

// Where the tests are to be taken to lie after a lint: the `tests` of the tree outside the
// `unparsed` ranges, and inside them those `known` before, in document order.
std::vector<ByteRange> known_tests(std::vector<ByteRange> tests,
                                   const std::vector<ByteRange>* known,
                                   std::span<const ByteRange> unparsed);

// Moves `ranges` through `edits`, made in order to the text they lay in, as the edits move
// the bytes they mark; a range whose bytes an edit replaced entirely is dropped.
void move_through_edits(std::vector<ByteRange>& ranges, std::span<const TSInputEdit> edits);

// Moves `diagnostics` through `edits`, made in order to the text they were located in, as
// the edits move the bytes they mark; a diagnostic whose first byte an edit replaced is
// dropped. Their findings' lines and columns are then read again from `lines`, the line
// index of the edited text.
void move_through_edits(std::vector<Diagnostic>& diagnostics, std::span<const TSInputEdit> edits,
                        const LineIndex& lines);

// What the editor shows while a text is being typed: the `fresh` diagnostics outside the
// `unparsed` ranges, and inside them those `shown` before (moved through the edits since), in
// document order.
std::vector<Diagnostic> hold_unparsed(std::vector<Diagnostic> fresh, std::vector<Diagnostic> shown,
                                      std::span<const ByteRange> unparsed);

}  // namespace quorvel::server

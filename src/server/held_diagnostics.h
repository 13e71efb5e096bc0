#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <span>
#include <vector>

#include "server/diagnostics.h"
#include "server/positions.h"
#include "syntax/syntax_tree.h"

namespace quorvel::server {

// The parts of the tree's text being typed, whose findings are not to be believed yet: each
// test (with its decorators) that holds a node the parser could not fit or had to make up,
// and each such node outside any one test together with the tests it overlaps; merged, in
// document order. None when the text parsed cleanly.
std::vector<ByteRange> unparsed_ranges(const SyntaxTree& tree);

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

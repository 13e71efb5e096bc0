#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "rules/finding.h"
#include "server/positions.h"
#include "syntax/syntax_tree.h"

namespace quorvel::server {

// A finding and the bytes of the text it marks.
struct Diagnostic {
  Finding finding;
  std::size_t start = 0;
  std::size_t end = 0;
};

// The findings of a text with the bytes each marks: from its position to the end of the name
// of a function or class defined there (`def name`), or else to the end of the widest node
// that starts there and ends on the same line, or else to the end of the line. `tree` is the
// tree of the text of `lines`.
std::vector<Diagnostic> locate_findings(const LineIndex& lines, const SyntaxTree& tree,
                                        std::vector<Finding> findings);

// The protocol's diagnostics for `diagnostics`.
nlohmann::json diagnostics_json(std::span<const Diagnostic> diagnostics, const LineIndex& lines,
                                PositionEncoding encoding);

// The protocol's range of the bytes from `start` to `end`.
nlohmann::json range_json(std::size_t start, std::size_t end, const LineIndex& lines,
                          PositionEncoding encoding);

// Those of `diagnostics`, in document order, that start on the 0-based lines `first` to `last`.
std::span<const Diagnostic> diagnostics_on_lines(std::span<const Diagnostic> diagnostics,
                                                 const LineIndex& lines, std::uint32_t first,
                                                 std::uint32_t last);

// The hover for the byte `offset`: the documentation of the rule of each diagnostic that
// starts on its line, as Markdown, those covering the offset first; null when there is none.
nlohmann::json hover_json(std::span<const Diagnostic> diagnostics, std::size_t offset,
                          const LineIndex& lines, PositionEncoding encoding);

}  // namespace quorvel::server

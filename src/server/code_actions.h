#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/suppress.h"
#include "server/positions.h"
#include "syntax/syntax_tree.h"

namespace quorvel::server {

// What a directive the server writes gives as its reason, for the user to replace.
inline constexpr std::string_view kDirectiveReason = "<reason>";

// A replacement of the bytes from `start` to `end` of a text.
struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;

  bool operator==(const TextEdit&) const = default;
};

// What the quick fixes of one text read, worked out once for all the fixes of a request: the
// text's tree and lines, its directives as written and, once a fix needs them, the lines its
// bracketed constructs span.
struct FixContext {
  const SyntaxTree& tree;
  const LineIndex& lines;  // of the tree's text
  Suppressions directives;
  std::optional<std::vector<LineSpan>> spans = std::nullopt;
};

FixContext fix_context(const SyntaxTree& tree, const LineIndex& lines);

// The edit that makes an `ignore` directive cover rule `code` on `line` (1-based): it extends
// the list of a directive already covering the line, or writes one at the end of the line,
// after any comment there, or on another line of the bracketed construct that spreads its
// directives to the line when the line cannot hold one. None when no line can take one.
std::optional<TextEdit> ignore_on_line(FixContext& context, std::uint32_t line,
                                       std::string_view code);

// The edit that makes an `ignore-file` directive cover rule `code`: it extends the list of
// the first listed one, or writes one at the top, after any shebang, encoding line and
// module docstring.
TextEdit ignore_in_file(const FixContext& context, std::string_view code);

}  // namespace quorvel::server

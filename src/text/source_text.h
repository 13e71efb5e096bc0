#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quorvel {

// The encoding that the coding declaration of Python source names, as written: a comment on
// the first line, or on the second when the first holds nothing but a comment or blanks,
// with "coding:" or "coding=" before the name. None without a declaration.
std::optional<std::string_view> declared_encoding(std::string_view source);

// The text of the Python source file `bytes` as UTF-8: decoded from the encoding its
// declaration names, or taken as it is when that is UTF-8 or there is none. Lines stay as
// they are, so positions in the text are on the lines of the file. Fails with why the bytes
// are no Python source text: "not valid UTF-8", "unsupported encoding NAME", "not valid NAME".
Result<std::string> decode_source(std::string bytes);

// Turns each carriage return that no line feed follows into a line feed: Python reads a lone
// carriage return as a line break, and the parser breaks lines only at line feeds. The text
// keeps its length, so byte offsets and columns stay.
void break_lines_at_lone_carriage_returns(std::string& text);

}  // namespace quorvel

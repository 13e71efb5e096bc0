#pragma once

#include <string_view>

namespace quorvel {

// `text` without the Unicode white space at either end.
std::string_view trim_whitespace(std::string_view text);

// `text` without the Unicode white space at its start.
std::string_view trim_leading_whitespace(std::string_view text);

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// Whether `bytes` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Whether the code point must not reach a terminal or a line as itself: a control character
// (C0, DEL, C1) or a bidirectional embedding, override or isolate (U+202A to U+202E, U+2066
// to U+2069), which reorders the text shown after it.
bool is_unsafe_to_show(std::uint32_t code);

// `bytes` made safe to show on a terminal as part of one line: each byte of an ill-formed
// sequence becomes `\xff` (so that file names that are not UTF-8 stay apart), and control
// characters (C0, DEL, C1) and the bidirectional formatting characters (U+202A to U+202E,
// U+2066 to U+2069) escapes such as `\n` and `\u{1b}`, the forms quoted text in rule
// messages uses.
std::string to_display_text(std::string_view bytes);

// The byte length of the Unicode white-space character that `text` starts with, or 0.
std::size_t leading_space_length(std::string_view text);

// `text` without Unicode white space at its start, its end, or both ends.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// `text` with its ASCII letters in lower or upper case and every other byte as it is.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// One character decoded from the front of a byte string.
struct DecodedChar {
  // The code point, or for an ill-formed sequence 0x110000 plus its first byte, a value
  // no well-formed character has.
  std::uint32_t code;
  std::size_t length;  // bytes taken: the sequence, or the maximal ill-formed subsequence
};

// The first character of `bytes`, which must not be empty.
DecodedChar decode_char(std::string_view bytes);

}  // namespace quorvel

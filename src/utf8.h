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

// One character decoded from the front of a byte string.
struct DecodedChar {
  // The code point, or for an ill-formed sequence 0x110000 plus its first byte, a value
  // no well-formed character has.
  std::uint32_t code;
  std::size_t length;  // bytes taken: the sequence, or the maximal ill-formed subsequence
};

// The first character of `bytes`, which must not be empty.
DecodedChar decode_char(std::string_view bytes);

// `text` without Unicode white space (including carriage returns) at either end.
std::string_view trim_whitespace(std::string_view text);

}  // namespace quorvel

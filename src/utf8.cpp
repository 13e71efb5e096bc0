/*
 * Measures UTF-8 sequences at the front of a byte view and builds validation, repair, decoding and
 * trimming on that one measurement. The shared helper returns a positive length for a well-formed
 * sequence and a negated one for an ill-formed prefix. Validation stops at the first negative
 * result, while repair and decoding step over its magnitude, which is at least one byte, so their
 * callers' loops end. No state is kept between calls, and trimming returns a view into the
 * caller's own bytes.
 */
#include "utf8.h"

#include <cstdint>
#include <cstring>

namespace quorvel {
namespace {

// Length of the well-formed sequence at the start of `s`, or of the maximal
// ill-formed prefix negated (so -1 means one bad byte). `s` is not empty.
int sequence_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  int length;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would be
    // a surrogate. F0 and F4 below are narrowed against overlongs and values past U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // Only the bytes accepted so far count as bad: a lone E2 80 gives -2, and E2 41 gives -1, so
    // the 41 is read again as `A`.
    if (static_cast<std::size_t>(i) >= s.size()) return -i;
    const std::uint8_t b = byte(i);
    const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return -i;
  }
  return length;
}

// Number of leading ASCII bytes, eight at a time where possible.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // The mask tests the top bit of all eight bytes, so byte order does not matter. The loop below
    // then finds the exact position.
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<std::uint8_t>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i += ascii_prefix(bytes.substr(i));
    if (i == bytes.size()) break;
    const int length = sequence_length(bytes.substr(i));
    if (length < 0) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int length = sequence_length(bytes.substr(i));
    if (length > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else {
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

DecodedChar decode_char(std::string_view bytes) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i]));
  };
  const int length = sequence_length(bytes);
  if (length < 0) return {0x110000 + byte(0), static_cast<std::size_t>(-length)};
  switch (length) {
    case 1:
      return {byte(0), 1};
    case 2:
      return {((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F), 2};
    case 3:
      return {((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F), 3};
    default:
      return {((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                  (byte(3) & 0x3F),
              4};
  }
}

namespace {

bool is_white_space(std::uint32_t code) {
  return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 ||
         code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
         code == 0x202F || code == 0x205F || code == 0x3000;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty()) {
    const DecodedChar first = decode_char(text);
    if (!is_white_space(first.code)) break;
    text.remove_prefix(first.length);
  }
  while (!text.empty()) {
    // Step back to the start of the last character: at most three continuation bytes.
    std::size_t start = text.size() - 1;
    // The size test stops the walk at four bytes, the longest sequence, so a long run of
    // continuation bytes is not rescanned in full.
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const DecodedChar last = decode_char(text.substr(start));
    // A sequence ending short of the end leaves stray bytes, which are not white space: E3 80 80
    // 80 decodes as U+3000 with length 3, not 4, and stays.
    if (start + last.length != text.size() || !is_white_space(last.code)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

}  // namespace quorvel

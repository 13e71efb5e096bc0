/*
 * Walks UTF-8 text one sequence at a time, to validate it, repair it, decode it, trim white space
 * from it or make it printable. `sequence_length` holds the rules of well-formedness, and the
 * validator, the lossy converter and `decode_char` all step by its result: a positive length is a
 * character, a negative one a run of bad bytes to step over. `to_display_text` in turn builds on
 * `decode_char`, which reports bad bytes as codes above the Unicode range. The trimming functions
 * compare encoded bytes without decoding, and return views into the caller's storage.
 */
#include "text/utf8.h"

#include <charconv>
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
    // The narrowed second byte rejects overlong forms (after E0 and F0), surrogates (after ED) and
    // values above U+10FFFF (after F4).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, C0 or C1 (which could only start overlong forms), or a lead above
    // F4.
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    // The text ends inside the sequence: the `i` bytes before the end were good so far, so E2 82
    // alone gives -2.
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
    // A set top bit in any of the eight bytes stops the fast loop, whatever the byte order; the
    // loop below then finds which byte it was.
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<std::uint8_t>(s[i]) < 0x80) ++i;
  return i;
}

// The encodings of the characters with the Unicode White_Space property beyond ASCII.
constexpr std::string_view kWideSpaces[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The byte length of the white-space character that `text` ends with, or 0. UTF-8 is
// self-synchronising, so a matching suffix of valid text is a whole character.
std::size_t trailing_space_length(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.back())) return 1;
  for (const std::string_view space : kWideSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::size_t leading_space_length(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.front())) return 1;
  for (const std::string_view space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::string_view trim_start(std::string_view text) {
  while (const std::size_t length = leading_space_length(text)) text.remove_prefix(length);
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (const std::size_t length = trailing_space_length(text)) text.remove_suffix(length);
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i += ascii_prefix(bytes.substr(i));
    // `sequence_length` reads the first byte unchecked, so it must not be called once the ASCII
    // run has reached the end.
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
      // One U+FFFD stands for the whole bad prefix, not for each byte: E2 82 41 becomes U+FFFD and
      // "A". A single bad byte grows to three, so the output can outgrow the reserved size.
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

// `bytes` must not be empty. An ill-formed start gives 0x110000 plus its first byte, so FF gives
// 0x1100FF, which no real character can equal.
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
      // F0 9F 98 80 gives 0x1F000 | 0x600 | 0, which is U+1F600.
      return {((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                  (byte(3) & 0x3F),
              4};
  }
}

// Besides the control characters, these are the bidirectional embeddings, overrides and isolates,
// which can reorder the text shown around them.
bool is_unsafe_to_show(std::uint32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

std::string to_display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const DecodedChar c = decode_char(bytes);
    if (c.code > 0x10FFFF) {
      static constexpr char kHex[] = "0123456789abcdef";
      // The code holds only the first bad byte, so the bytes are taken from the input: E2 82 shows
      // as \xe2\x82.
      for (const char byte : bytes.substr(0, c.length)) {
        const auto value = static_cast<unsigned char>(byte);
        out += {'\\', 'x', kHex[value >> 4], kHex[value & 0xF]};
      }
    } else if (!is_unsafe_to_show(c.code)) {
      out.append(bytes.substr(0, c.length));
    } else if (c.code == '\t') {
      out += "\\t";
    } else if (c.code == '\r') {
      out += "\\r";
    } else if (c.code == '\n') {
      out += "\\n";
    } else if (c.code == 0) {
      out += "\\0";
    } else {
      char hex[8];
      const char* end = std::to_chars(hex, hex + sizeof hex, c.code, 16).ptr;
      out += "\\u{";
      out.append(hex, static_cast<std::size_t>(end - hex));
      out += '}';
    }
    bytes.remove_prefix(c.length);
  }
  return out;
}

// Bytes outside A to Z stay as they are, so multi-byte characters survive and the length is
// unchanged, whatever the locale.
std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace quorvel

/*
 * Writes path bytes as text and reads them back; since `%` itself is escaped too, each `%` in the
 * output starts a three-character escape.
 */
#include "text/escaped_path.h"

#include "text/utf8.h"

namespace quorvel {

std::string escaped_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  while (!path.empty()) {
    const DecodedChar c = decode_char(path);
    // A code above 0x10FFFF marks bytes that decode to no character: byte 0xFF becomes "%FF", and
    // `%` becomes "%25".
    if (c.code > 0x10FFFF || c.code == '%') {
      for (const char byte : path.substr(0, c.length)) {
        // Where char is signed, a byte from 0x80 up would give a negative index.
        const auto value = static_cast<unsigned char>(byte);
        escaped += {'%', kHex[value >> 4], kHex[value & 0xF]};
      }
    } else {
      escaped.append(path.substr(0, c.length));
    }
    path.remove_prefix(c.length);
  }
  return escaped;
}

std::optional<std::string> unescaped_path(std::string_view escaped) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string path;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '%') {
      path += escaped[i];
      continue;
    }
    // In "a%4", i is 1 and 1 + 2 reaches the size 3, so a digit is missing.
    if (i + 2 >= escaped.size()) return std::nullopt;
    const int high = digit(escaped[i + 1]);
    const int low = digit(escaped[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    path += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return path;
}

}  // namespace quorvel

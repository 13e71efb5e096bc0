/*
 * Trims by whole UTF-8 sequences: each trimmer asks a helper how many bytes of white space stand
 * at its end of the view and drops them until the answer is 0. Nothing is copied, so the result
 * points into the caller's buffer.
 */
#include "text.h"

#include <array>

namespace quorvel {
namespace {

// The characters with the Unicode White_Space property, as UTF-8.
constexpr std::array<std::string_view, 25> kWhitespace = {
    "\t",           "\n",           "\v",           "\f",           "\r",
    " ",            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::size_t leading_space(std::string_view text) {
  for (const std::string_view space : kWhitespace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// The byte length of one white space character at the end, or 0, which stops the caller's loop:
// "a\xC2\xA0" gives 2.
std::size_t trailing_space(std::string_view text) {
  for (const std::string_view space : kWhitespace) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_leading_whitespace(std::string_view text) {
  while (const std::size_t size = leading_space(text)) text.remove_prefix(size);
  return text;
}

std::string_view trim_whitespace(std::string_view text) {
  // Text that is all white space is already empty after this.
  text = trim_leading_whitespace(text);
  while (const std::size_t size = trailing_space(text)) text.remove_suffix(size);
  return text;
}

}  // namespace quorvel

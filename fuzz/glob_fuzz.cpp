// The glob compiler and matcher, in both dialects. The input is a pattern, a newline and
// the paths to match it against, one a line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  if (size == 0) return 0;
  const GlobSyntax syntax{.star_crosses_separator = (data[0] & 1) != 0,
                          .braces = (data[0] & 2) != 0};
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t newline = input.find('\n');
  const std::string_view pattern = input.substr(0, newline);
  const Result<Glob> glob = compile_glob(pattern, syntax);
  if (!glob) return 0;
  // A printable ASCII pattern with no special character must match itself.
  const bool literal = std::all_of(pattern.begin(), pattern.end(), [](char c) {
    return c >= ' ' && c <= '~' &&
           std::string_view("*?[]{}\\!^,").find(c) == std::string_view::npos;
  });
  if (literal && !glob_matches(*glob, pattern)) __builtin_trap();
  if (newline == std::string_view::npos) return 0;
  input.remove_prefix(newline + 1);
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    (void)glob_matches(*glob, input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}

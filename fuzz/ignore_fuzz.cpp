// The ignore-file matcher. The input is the ignore file, a NUL byte and the paths to
// match, one a line; a path ending in "/" is matched as a directory.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "discovery/ignore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const IgnoreRules rules = parse_ignore_rules(input.substr(0, nul));
  if (nul == std::string_view::npos) return 0;
  input.remove_prefix(nul + 1);
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    std::string_view path = input.substr(0, end);
    const bool is_directory = path.ends_with('/');
    if (is_directory) path.remove_suffix(1);
    (void)match_ignore(rules, path, is_directory);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}

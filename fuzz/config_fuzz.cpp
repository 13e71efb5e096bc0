// The configuration loader: TOML text to a configuration or an error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.h"
#include "rules/qv005_mystery_guest.h"

// Feeds arbitrary bytes to the parser and traps if a rejection lacks the file-name context or an
// accepted configuration holds an empty allowed prefix.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Result<Config> config = parse_config_text(text, "quorvel.toml");
  if (!config) {
    if (!config.error().text().starts_with("parsing quorvel.toml: ")) __builtin_trap();
    return 0;
  }
  // The empty string is a prefix of every string, so the parser must not let one through.
  for (const std::string& prefix : config->settings.of<Qv005Settings>().allowed_prefixes) {
    if (prefix.empty()) __builtin_trap();
  }
  return 0;
}

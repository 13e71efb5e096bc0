#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/config.h"

namespace quorvel {

// A suggestion, and what the user is to be warned of about it.
struct Suggestion {
  std::string block;
  std::vector<std::string> warnings;
};

// Scans `targets` under `config` and returns the configuration that the suite's own code
// shows to be missing, as a commented TOML block to paste: assertion helpers defined in the
// project, callees that only build values from a literal, and documentation-domain URL
// prefixes, with the findings now and with the block applied. `display_root` shortens the
// paths shown. Fails as the scan fails.
Result<Suggestion> suggest_config(const std::vector<std::filesystem::path>& targets,
                                  const Config& config, const std::filesystem::path& display_root);

}  // namespace quorvel

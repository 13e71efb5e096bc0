#pragma once

#include <filesystem>
#include <vector>

#include "config/configurations.h"
#include "engine/lint.h"

namespace quorvel::testing {

// A scan of `targets` with every file under `config`.
inline Result<ScanResult> scan_under(const std::vector<std::filesystem::path>& targets,
                                     const Config& config) {
  Configurations configurations(config);
  return scan(targets, configurations);
}

}  // namespace quorvel::testing

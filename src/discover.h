#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "result.h"

namespace quorvel {

// The ordered targets of a run: positional paths, then --files values, then the extra
// paths. Never empty: with no target at all it holds the absolute current directory.
Result<std::vector<std::filesystem::path>> collect_targets(
    const std::vector<std::string>& positional, const std::vector<std::string>& files,
    const std::vector<std::filesystem::path>& extra);

// The files to lint: every target that is a regular file, without duplicates.
// Targets that cannot be looked up are skipped silently.
Result<std::vector<std::filesystem::path>> discover_files(
    const std::vector<std::filesystem::path>& targets, const Config& config);

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/config.h"
#include "rules/finding.h"
#include "suggest/evidence.h"
#include "suggest/proposal.h"

// Applying a suggestion: the files it can change are linted again with it.
namespace quorvel::suggest {

// The findings per rule with the suggestion applied, the helpers left out on the way, and
// the findings that the helpers kept make appear.
struct Applied {
  std::map<std::string_view, std::size_t> after;
  std::map<std::string, std::string> left_out;   // helper: why
  std::map<std::string, std::string> appearing;  // helper: what it makes appear
};

// How a path is shown in the block.
using ShowPath = std::function<std::string(const std::filesystem::path&)>;

// Lints a file again under a configuration: its findings, or why it could not be linted.
using Relint = std::function<Result<std::vector<Finding>>(const std::filesystem::path& path,
                                                          const Config& config)>;

// A proposal as linting again leaves it, and what it changes.
struct Settled {
  Proposal proposal;
  Applied applied;
};

// Applies the proposal and lints again, with `relint`, what it can change. The rules read these
// settings only for the names a test calls and the literals they report, so a file can change
// only where a test calls a new helper in a way that matters (see `calls_in_scope`), or where a
// reported literal is silenced by a new setting, or where a test without an assertion takes a
// newly exempt fixture. A helper that makes as many findings appear as it takes tests out of
// the no-assertion findings is left out, and the files that call it are linted once more.
Result<Settled> settle(const std::vector<FileEvidence>& files, std::span<const Finding> findings,
                       const Config& config, Proposal proposal, const Relint& relint,
                       const ShowPath& shown);

// The counts of findings by rule code.
std::map<std::string_view, std::size_t> count_by_rule(std::span<const Finding> findings);

}  // namespace quorvel::suggest

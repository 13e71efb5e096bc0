#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "suggest/evidence.h"

// The mystery-guest settings that the reported literals call for.
namespace quorvel::suggest {

// What the reported literals call for.
struct LiteralSettings {
  std::vector<std::string> prefixes;  // to suggest, sorted
  std::map<std::string, std::size_t> by_prefix;
  // The callees the other literals are direct arguments of, most findings first.
  std::vector<std::pair<std::string, std::size_t>> ranked;
  // Why a callee builds a value from its argument; absent for the ones to review.
  std::map<std::string, std::string_view> shapes;
  NameSet callees;               // to suggest
  std::size_t left_to_user = 0;  // findings that are arguments of Path and its kin
};

// The first of `prefixes` that `content` starts with.
std::optional<std::string> prefix_of(std::string_view content,
                                     const std::vector<std::string>& prefixes);

LiteralSettings find_literal_settings(const std::vector<FileEvidence>& files, const Config& config);

}  // namespace quorvel::suggest

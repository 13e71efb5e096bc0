#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "suggest/evidence.h"
#include "suggest/module_index.h"

// The mystery-guest settings that the reported literals call for.
namespace quorvel::suggest {

// What the reported literals call for. Each literal is counted for the first setting that
// silences it: a documentation or loopback host, docstrings, absolute paths, the callee it is
// an argument of; a callee is suggested only for what the others leave.
struct LiteralSettings {
  // Documentation domains reserved by RFC 2606 and loopback hosts whose URLs are reported,
  // with their findings.
  std::map<std::string, std::size_t> hosts;
  // Links in docstrings, silenced by `docstrings = false`; none when that is not proposed.
  std::size_t docstrings = 0;
  // Absolute paths that name no place on the machine, silenced by `absolute_paths =
  // "system"`; none when that is not proposed.
  std::size_t routes = 0;
  std::size_t machine_paths = 0;  // reported absolute paths that name one
  // The callees the other literals are direct arguments of, most findings first.
  std::vector<std::pair<std::string, std::size_t>> ranked;
  // Why a callee builds a value from its argument; absent for the ones to review.
  std::map<std::string, std::string_view> shapes;
  std::map<std::string, Definition> builders;  // of the callees, the text builders
  NameSet callees;                             // to suggest
  std::size_t left_to_user = 0;                // findings that are arguments of Path and its kin
};

// Why a host of `LiteralSettings::hosts` may be allowed.
std::string_view host_evidence(std::string_view host);

// The setting among `settings` that silences the literal, if one does: a host, "docstrings",
// "absolute_paths" or the callee.
std::optional<std::string> silenced_by(const LiteralEvidence& literal,
                                       const LiteralSettings& settings);

// What the literals reported in `files` call for; the callees they are arguments of are looked
// up in the files and in `index`.
LiteralSettings find_literal_settings(const std::vector<FileEvidence>& files, const Config& config,
                                      const ModuleIndex& index);

}  // namespace quorvel::suggest

/*
 * Builds a Finding from plain arguments, with defaults for the message and severity that many
 * report tests need not spell out.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "rules/rule.h"

namespace quorvel::testing {

// A finding built by hand for report tests.
inline Finding finding(std::filesystem::path path, std::string_view code, std::uint32_t line,
                       std::uint32_t column, std::string message = "smell",
                       Severity severity = Severity::Warning) {
  // Designated initializers must follow the order in which Finding declares its members, hence
  // message first here, unlike the parameters.
  return Finding{.message = std::move(message),
                 .path = std::move(path),
                 .code = code,
                 .line = line,
                 .column = column,
                 .severity = severity};
}

}  // namespace quorvel::testing

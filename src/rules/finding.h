#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

enum class Severity { Warning, Error };

// One reported smell.
struct Finding {
  std::string message;
  std::filesystem::path path;
  std::string_view code;     // static text: the code() of the rule that produced it
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based, in bytes
  Severity severity = Severity::Warning;
  // The qualified name of the test it lies in ("TestClass.test_name" or "test_name"), empty
  // outside any test.
  std::string test = {};

  bool operator==(const Finding&) const = default;
};

}  // namespace quorvel

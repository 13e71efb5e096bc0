#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// A file name as Unicode text that keeps every name distinct: each `%` and each byte outside
// a well-formed UTF-8 sequence becomes `%` and two upper-case hex digits. Documents that hold
// only Unicode text write a name that is not UTF-8 this way, marked as escaped, since a name
// that is UTF-8 is written as it is.
std::string escaped_path(std::string_view path);

// The bytes an escaped name stands for, or none when a `%` is not followed by two hex digits.
std::optional<std::string> unescaped_path(std::string_view escaped);

}  // namespace quorvel

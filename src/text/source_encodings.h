#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

// The iconv name of the encoding that Python's codec lookup finds for `python_name`, which
// must be normalised as that lookup does (lower case, each run of other characters than
// letters, digits and "." one "_"); none for an encoding that iconv does not decode as
// Python does, or that no coding declaration can name.
std::optional<std::string_view> iconv_encoding(std::string_view python_name);

}  // namespace quorvel

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The candidate closest to `typed`, when one is close enough to be what was meant: within a
// small edit distance (a transposition counts as one edit) or a prefix of it. Ties go to the
// earlier candidate.
std::optional<std::string> nearest(std::string_view typed,
                                   const std::vector<std::string>& candidates);

}  // namespace quorvel

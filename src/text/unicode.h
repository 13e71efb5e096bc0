#pragma once

namespace quorvel {

// Whether quoted text shows the code point as an escape rather than as itself: a control,
// format, surrogate, private-use or unassigned code point, a separator other than the space,
// or a combining mark.
bool needs_escape(char32_t code_point);

}  // namespace quorvel

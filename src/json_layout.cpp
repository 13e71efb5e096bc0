#include "json_layout.h"

namespace quorvel {

std::string pretty_json(const JsonDocument& document) {
  // Callers hand in valid UTF-8; replacing instead of throwing keeps a stray invalid
  // sequence from turning a report into an exception.
  std::string text = document.dump(2, ' ', false, JsonDocument::error_handler_t::replace);
  text += '\n';
  return text;
}

}  // namespace quorvel

#include "text/json_layout.h"

namespace quorvel {

std::string pretty_json(const JsonDocument& document) {
  // Callers hand in valid UTF-8; replacing instead of throwing keeps a stray invalid
  // sequence from turning a report into an exception.
  std::string text = document.dump(2, ' ', false, JsonDocument::error_handler_t::replace);
  text += '\n';
  return text;
}

void append_pretty_json(std::string& text, const JsonDocument& value, int depth) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  const std::string element = value.dump(2, ' ', false, JsonDocument::error_handler_t::replace);
  // Strings are written with their line feeds escaped, so every line feed breaks a line.
  text += indent;
  std::size_t start = 0;
  for (std::size_t feed; (feed = element.find('\n', start)) != std::string::npos;
       start = feed + 1) {
    text.append(element, start, feed + 1 - start);
    text += indent;
  }
  text.append(element, start, std::string::npos);
}

}  // namespace quorvel

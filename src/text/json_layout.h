#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quorvel {

// A JSON document whose objects keep their keys in insertion order.
using JsonDocument = nlohmann::ordered_json;

// `document` pretty-printed with two-space indentation and ": " after keys, "[]" and "{}"
// for empty containers, only the escapes JSON requires (control characters as lower-case
// \u escapes), all other text as UTF-8, and a final newline.
std::string pretty_json(const JsonDocument& document);

// Appends `value` laid out as `pretty_json` lays it out `depth` levels deep inside another
// document, without the final newline: its first line indented, its other lines shifted.
// A large document can so be written one element at a time.
void append_pretty_json(std::string& text, const JsonDocument& value, int depth);

}  // namespace quorvel

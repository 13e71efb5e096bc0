#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

// What the texts of a baseline's entries view: the document they were read from, and the
// texts made for them (normal forms of paths, unescaped strings, spellings of findings).
struct BaselineStorage {
  std::string document;  // with room for the parser's padding after it
  std::deque<std::string> texts;

  std::string_view keep(std::string text) { return texts.emplace_back(std::move(text)); }
};

}  // namespace quorvel

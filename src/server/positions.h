#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::server {

// How the characters of a position count: UTF-16 code units, the protocol's default, or
// bytes of UTF-8 when client and server agree on it.
enum class PositionEncoding { Utf16, Utf8 };

// A position as the protocol gives it: a 0-based line and a 0-based character offset in
// that line, counted in the session's encoding.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;

  bool operator==(const Position&) const = default;
};

// The bytes from `start` to `end` of a text, both included.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const ByteRange&) const = default;
};

// Puts `ranges` in order, each pair that meets or overlaps made one.
void merge_ranges(std::vector<ByteRange>& ranges);

// A text and where each of its lines starts, as the protocol divides lines: at "\n", "\r\n"
// and "\r".
class LineIndex {
 public:
  explicit LineIndex(std::string text = {});

  const std::string& text() const { return text_; }

  // The byte offset of `position`. A line past the last gives the end of the text, and a
  // character past the end of its line the end of that line (without its line break); an
  // offset inside a character gives that character's start.
  std::size_t offset(Position position, PositionEncoding encoding) const;
  // The position of the byte offset `offset` (clamped to the text), which should start a
  // character; inside one, the position of that character's start.
  Position position(std::size_t offset, PositionEncoding encoding) const;
  // The byte offset where the line holding `offset` ends, before its line break.
  std::size_t line_end(std::size_t offset) const;
  // How many lines the text has: one more than it has line breaks.
  std::size_t line_count() const { return starts_.size(); }
  // The byte offset where the 0-based line `line`, which must exist, starts.
  std::size_t line_start(std::size_t line) const { return starts_[line]; }
  // The tree-sitter point of the byte offset `offset` (clamped to the text): its line and
  // its column in bytes, as in a tree parsed with lone carriage returns read as line breaks.
  TSPoint point(std::size_t offset) const;

  // Replaces the bytes from `start` to `old_end` with `replacement`, looking again only at the
  // lines around the change.
  void replace(std::size_t start, std::size_t old_end, std::string_view replacement);

 private:
  // Whether a line starts at `offset` (neither 0 nor past the end) of the text.
  bool starts_line(std::size_t offset) const;

  std::string text_;
  std::vector<std::size_t> starts_;
};

}  // namespace quorvel::server

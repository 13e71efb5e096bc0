#include "server/positions.h"

#include <algorithm>

namespace quorvel::server {
namespace {

// The byte length of the UTF-8 sequence that `lead` starts; 1 for a byte that starts none,
// so that ill-formed text still advances.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// How many code units of `encoding` the character of `length` UTF-8 bytes takes.
std::uint32_t units(std::size_t length, PositionEncoding encoding) {
  if (encoding == PositionEncoding::Utf8) return static_cast<std::uint32_t>(length);
  return length == 4 ? 2 : 1;
}

}  // namespace

LineIndex::LineIndex(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      starts_.push_back(i + 1);
    } else if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      starts_.push_back(i + 1);
    }
  }
}

std::size_t LineIndex::line_end(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
  std::size_t end = next == starts_.end() ? text_.size() : *next;
  while (end > *(next - 1) && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return end;
}

std::size_t LineIndex::offset(Position position, PositionEncoding encoding) const {
  if (position.line >= starts_.size()) return text_.size();
  std::size_t at = starts_[position.line];
  const std::size_t end = line_end(at);
  for (std::uint32_t counted = 0; at < end;) {
    const std::size_t length =
        std::min(sequence_length(static_cast<unsigned char>(text_[at])), end - at);
    counted += units(length, encoding);
    if (counted > position.character) break;
    at += length;
  }
  return at;
}

Position LineIndex::position(std::size_t offset, PositionEncoding encoding) const {
  offset = std::min(offset, text_.size());
  const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<std::uint32_t>(next - starts_.begin() - 1);
  std::uint32_t character = 0;
  for (std::size_t at = starts_[line]; at < offset;) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(text_[at]));
    if (at + length > offset) break;
    character += units(length, encoding);
    at += length;
  }
  return Position{line, character};
}

TSPoint point_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t last_break = before.rfind('\n');
  const auto row = static_cast<std::uint32_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  return TSPoint{row, static_cast<std::uint32_t>(offset - line_start)};
}

}  // namespace quorvel::server

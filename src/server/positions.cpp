/*
 * Converts between byte offsets in a text and the line and character positions a client sends, by
 * keeping an ascending list of line starts next to the text. A binary search in that list finds
 * the line, and a walk over its UTF-8 sequences counts the characters. An edit repairs the list in
 * place, so lookups rely on text and list changing together.
 */
#include "server/positions.h"

#include <algorithm>
#include <utility>

namespace quorvel::server {
namespace {

// The byte length of the UTF-8 sequence that `lead` starts; 1 for a byte that starts none,
// so that ill-formed text still advances.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // Bytes from 0xF5 up fall through the test above and end here as 1.
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// How many code units of `encoding` the character of `length` UTF-8 bytes takes.
std::uint32_t units(std::size_t length, PositionEncoding encoding) {
  if (encoding == PositionEncoding::Utf8) return static_cast<std::uint32_t>(length);
  // A character of four UTF-8 bytes takes a surrogate pair in UTF-16.
  return length == 4 ? 2 : 1;
}

}  // namespace

void merge_ranges(std::vector<ByteRange>& ranges) {
  std::ranges::sort(ranges, {}, &ByteRange::start);
  std::vector<ByteRange> merged;
  for (const ByteRange& range : ranges) {
    // In sorted order only the last merged range can meet the next: 0-3 and 3-5 become 0-5. The
    // larger end is kept because a range may lie inside the one before.
    if (!merged.empty() && range.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  ranges = std::move(merged);
}

LineIndex::LineIndex(std::string text) : text_(std::move(text)) {
  starts_.push_back(0);
  for (std::size_t i = 1; i <= text_.size(); ++i) {
    if (starts_line(i)) starts_.push_back(i);
  }
}

bool LineIndex::starts_line(std::size_t offset) const {
  const char before = text_[offset - 1];
  if (before == '\n') return true;
  return before == '\r' && (offset == text_.size() || text_[offset] != '\n');
}

void LineIndex::replace(std::size_t start, std::size_t old_end, std::string_view replacement) {
  text_.replace(start, old_end - start, replacement);
  const std::size_t new_end = start + replacement.size();
  // Whether a line starts at an offset depends on the bytes before and at it, so the starts
  // from `start` to `old_end` are found again, and those after move with the bytes.
  const auto first = std::lower_bound(starts_.begin() + 1, starts_.end(), start);
  // A start at `old_end` is looked at again too, since the byte after it may have changed: putting
  // "\n" at 2 in "a\rb" turns the starts 0, 2 into 0, 3.
  const auto last = std::upper_bound(first, starts_.end(), old_end);
  // These starts lie past `old_end`, so subtracting first cannot wrap below zero.
  for (auto moved = last; moved != starts_.end(); ++moved) *moved = *moved - old_end + new_end;
  std::vector<std::size_t> found;
  for (std::size_t i = std::max<std::size_t>(start, 1); i <= new_end; ++i) {
    if (starts_line(i)) found.push_back(i);
  }
  starts_.insert(starts_.erase(first, last), found.begin(), found.end());
}

TSPoint LineIndex::point(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  // The first start is 0, so `next` is never the beginning and `next - 1` is the line holding
  // `offset`.
  const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return TSPoint{static_cast<std::uint32_t>(next - starts_.begin() - 1),
                 static_cast<std::uint32_t>(offset - *(next - 1))};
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
    // Stops before a character that would pass the target: in UTF-16, character 1 inside a
    // four-byte character counts 2 and stays at its start.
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

}  // namespace quorvel::server

#include "server/framing.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <optional>
#include <string_view>

#include "text/utf8.h"

namespace quorvel::server {
namespace {

constexpr std::string_view kLengthHeader = "content-length:";

// A header line without its line break, cut to its last `kMaxHeaderLine` bytes; none at the
// end of the input.
std::optional<std::string> read_line(std::istream& in) {
  std::string line;
  bool any = false;
  for (std::istream::int_type c = in.get(); c != std::istream::traits_type::eof(); c = in.get()) {
    any = true;
    if (c == '\n') break;
    if (line.size() == 2 * kMaxHeaderLine) line.erase(0, kMaxHeaderLine);
    line += static_cast<char>(c);
  }
  if (!any) return std::nullopt;
  if (line.size() > kMaxHeaderLine) line.erase(0, line.size() - kMaxHeaderLine);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Reads past `length` bytes; false when the input ends first. It reads rather than ignores:
// `ignore` looks at the byte after the last, which waits for input that may never come.
bool skip_bytes(std::istream& in, std::size_t length) {
  char scratch[1 << 16];
  while (length > 0) {
    const std::size_t step = std::min(length, sizeof scratch);
    in.read(scratch, static_cast<std::streamsize>(step));
    if (static_cast<std::size_t>(in.gcount()) != step) return false;
    length -= step;
  }
  return true;
}

// Reads a body of `length` bytes, growing it as they arrive rather than trusting the
// announced length with memory up front.
FrameRead read_body(std::istream& in, std::size_t length) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  std::string body;
  try {
    while (body.size() < length) {
      const std::size_t have = body.size();
      const std::size_t want = std::min(kChunk, length - have);
      body.resize(have + want);
      in.read(body.data() + have, static_cast<std::streamsize>(want));
      if (static_cast<std::size_t>(in.gcount()) != want) return EndOfInput{};
    }
  } catch (const std::bad_alloc&) {
    const std::size_t have = body.size();
    body = std::string();
    if (!skip_bytes(in, length - have)) return EndOfInput{};
    return FrameError{"no memory for a body of " + std::to_string(length) + " bytes"};
  }
  return Frame{std::move(body)};
}

// Where a `Content-Length` header begins in `line`, compared without regard to case.
std::size_t find_length_header(std::string_view line) {
  return ascii_lower(line).find(kLengthHeader);
}

}  // namespace

FrameRead read_frame(std::istream& in, std::size_t max_size) {
  std::optional<std::string> line;
  // Skip to the first line that opens a header block; a body sent without a line break
  // before the next header leaves that header at the end of its last line.
  std::size_t header_at = std::string::npos;
  while (header_at == std::string::npos) {
    line = read_line(in);
    if (!line) return EndOfInput{};
    if (line->empty()) continue;
    header_at = find_length_header(*line);
    if (header_at == std::string::npos && line->find(':') != std::string::npos &&
        line->find('{') == std::string::npos) {
      header_at = 0;  // another header first, such as Content-Type
    }
  }
  std::optional<std::string> length_text;
  bool lengths_differ = false;
  bool repeated = false;
  std::string first = line->substr(header_at);
  for (std::string header = std::move(first); !header.empty();) {
    if (find_length_header(header) == 0) {
      std::string text(trim(std::string_view(header).substr(kLengthHeader.size())));
      repeated = repeated || length_text;
      lengths_differ = lengths_differ || (length_text && *length_text != text);
      if (!length_text) length_text = std::move(text);
    }
    line = read_line(in);
    if (!line) return EndOfInput{};
    header = std::move(*line);
  }
  if (!length_text) return FrameError{"a header block without Content-Length"};
  std::size_t length = 0;
  const char* end = length_text->data() + length_text->size();
  const auto [stop, error] = std::from_chars(length_text->data(), end, length);
  if (error != std::errc() || stop != end || length_text->empty()) {
    return FrameError{"Content-Length is not a number: " + to_display_text(*length_text)};
  }
  if (repeated) {
    if (!lengths_differ && !skip_bytes(in, length)) return EndOfInput{};
    return FrameError{"a header block with more than one Content-Length"};
  }
  if (length > max_size) {
    if (!skip_bytes(in, length)) return EndOfInput{};
    return FrameError{"Content-Length " + *length_text + " is larger than the limit of " +
                      std::to_string(max_size) + " bytes; the body was skipped"};
  }
  return read_body(in, length);
}

void write_frame(std::ostream& out, const std::string& body) {
  out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  out.flush();
}

}  // namespace quorvel::server

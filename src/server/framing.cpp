#include "server/framing.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "text/utf8.h"

namespace quorvel::server {
namespace {

constexpr std::string_view kLengthHeader = "content-length:";

// A header line without its line break; none at the end of the input.
std::optional<std::string> read_line(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Where a `Content-Length` header begins in `line`, compared without regard to case.
std::size_t find_length_header(std::string_view line) {
  return ascii_lower(line).find(kLengthHeader);
}

}  // namespace

FrameRead read_frame(std::istream& in) {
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
  std::string first = line->substr(header_at);
  for (std::string header = std::move(first); !header.empty();) {
    if (find_length_header(header) == 0) {
      length_text = std::string(trim(std::string_view(header).substr(kLengthHeader.size())));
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
  if (length > kMaxFrameSize) {
    return FrameError{"Content-Length " + *length_text + " is larger than the limit"};
  }
  std::string body(length, '\0');
  in.read(body.data(), static_cast<std::streamsize>(length));
  if (static_cast<std::size_t>(in.gcount()) != length) return EndOfInput{};
  return Frame{std::move(body)};
}

void write_frame(std::ostream& out, const std::string& body) {
  out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  out.flush();
}

}  // namespace quorvel::server

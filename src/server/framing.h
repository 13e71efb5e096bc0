#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <variant>

namespace quorvel::server {

// The largest message body read: a larger one is skipped, unread, and reported.
inline constexpr std::size_t kMaxFrameSize = std::size_t{64} << 20;
// The longest header line kept: a longer line keeps only its end, where a header sent right
// after a body without a line break sits.
inline constexpr std::size_t kMaxHeaderLine = 4096;

// The error codes of JSON-RPC and of the Language Server Protocol that the server answers with.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kServerNotInitialized = -32002;
inline constexpr int kRequestCancelled = -32800;

// The body of one message, as sent.
struct Frame {
  std::string body;
};

// A header block that announced no usable body, or a body that could not be held; reading
// goes on after it.
struct FrameError {
  std::string reason;
};

// The input ended, between messages or inside one.
struct EndOfInput {};

using FrameRead = std::variant<Frame, FrameError, EndOfInput>;

// Reads the next `Content-Length` framed message. Lines before a header block that are not
// headers are skipped, so that reading finds its step again after a frame whose announced
// length was wrong. The body grows as its bytes arrive; one longer than `max_size`, or one
// that memory cannot hold, is read past and reported. A block with two `Content-Length`
// headers is an error: its body is read past when they agree, and otherwise left for the
// skipping of lines.
FrameRead read_frame(std::istream& in, std::size_t max_size = kMaxFrameSize);

// Writes `body` as one framed message and flushes it.
void write_frame(std::ostream& out, const std::string& body);

}  // namespace quorvel::server

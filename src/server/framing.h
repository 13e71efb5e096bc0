#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <variant>

namespace quorvel::server {

// The largest message body read: a client that announces more is out of step with us.
inline constexpr std::size_t kMaxFrameSize = std::size_t{1} << 30;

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

// A header block that announced no usable body; reading goes on after it.
struct FrameError {
  std::string reason;
};

// The input ended, between messages or inside one.
struct EndOfInput {};

using FrameRead = std::variant<Frame, FrameError, EndOfInput>;

// Reads the next `Content-Length` framed message. Lines before a header block that are not
// headers are skipped, so that reading finds its step again after a frame whose announced
// length was wrong.
FrameRead read_frame(std::istream& in);

// Writes `body` as one framed message and flushes it.
void write_frame(std::ostream& out, const std::string& body);

}  // namespace quorvel::server

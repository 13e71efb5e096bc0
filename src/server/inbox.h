#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "server/framing.h"

namespace quorvel::server {

// A message that cannot be handled, and the error the protocol answers it with.
struct Malformed {
  int code = 0;
  std::string message;
  nlohmann::json id = nullptr;
};

// What the reader hands to the session: a message, a malformed one, or the end.
using Received = std::variant<nlohmann::json, Malformed, EndOfInput>;

// The parsed message of a frame, or what is wrong with it.
Received parse_message(const FrameRead& frame);

// Messages passed from the thread that reads them to the thread that handles them.
class Inbox {
 public:
  using Clock = std::chrono::steady_clock;

  void push(Received received);
  // The oldest message, waiting for one until `deadline` when given; none at the deadline.
  std::optional<Received> pop(std::optional<Clock::time_point> deadline);
  // Whether a `$/cancelRequest` of the request `id` waits to be handled.
  bool cancels(const nlohmann::json& id) const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Received> queue_;
};

}  // namespace quorvel::server

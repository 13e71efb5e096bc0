/*
 * Turns framed bytes into checked JSON-RPC messages and queues them between the reading thread and
 * the handling thread. One mutex guards the queue, which is emptied in arrival order; a
 * cancellation can be spotted while it still waits there, so a running request can learn of it
 * early.
 */
#include "server/inbox.h"

#include <algorithm>
#include <utility>

namespace quorvel::server {

Received parse_message(const FrameRead& frame) {
  if (std::holds_alternative<EndOfInput>(frame)) return EndOfInput{};
  if (const auto* error = std::get_if<FrameError>(&frame)) {
    return Malformed{kParseError, "Parse error: " + error->reason};
  }
  const std::string& body = std::get<Frame>(frame).body;
  // With exceptions turned off, bad JSON yields a discarded value. The object check must follow
  // before any lookup by key, since value() throws on other types.
  nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  if (message.is_discarded()) return Malformed{kParseError, "Parse error: the body is not JSON"};
  if (!message.is_object()) {
    return Malformed{kInvalidRequest, "Invalid Request: the message is not an object"};
  }
  nlohmann::json id = nullptr;
  if (const auto found = message.find("id"); found != message.end()) {
    // An id of another type stays null, so the error reply carries a null id.
    if (found->is_number_integer() || found->is_string()) id = *found;
  }
  if (message.value("jsonrpc", nlohmann::json()) != "2.0") {
    return Malformed{kInvalidRequest, "Invalid Request: jsonrpc is not \"2.0\"", id};
  }
  const bool has_method = message.contains("method");
  if (has_method && !message["method"].is_string()) {
    return Malformed{kInvalidRequest, "Invalid Request: method is not a string", id};
  }
  const bool is_response = message.contains("result") || message.contains("error");
  if (!has_method && !is_response) {
    return Malformed{kInvalidRequest, "Invalid Request: no method", id};
  }
  // A missing id is accepted, as in a notification, but an unusable one is refused. Responses are
  // exempt, since an error response may carry a null id.
  if (message.contains("id") && id.is_null() && !is_response) {
    return Malformed{kInvalidRequest, "Invalid Request: id is neither a number nor a string"};
  }
  return message;
}

void Inbox::push(Received received) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(received));
  }
  // Notifying after the lock is released spares the woken thread from blocking on it at once.
  ready_.notify_one();
}

std::optional<Received> Inbox::pop(std::optional<Clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  const auto has_message = [this] { return !queue_.empty(); };
  if (deadline) {
    // The predicate covers spurious wakeups and is checked again at the deadline, so a message
    // already queued is returned even if the deadline has passed.
    if (!ready_.wait_until(lock, *deadline, has_message)) return std::nullopt;
  } else {
    ready_.wait(lock, has_message);
  }
  Received received = std::move(queue_.front());
  queue_.pop_front();
  return received;
}

bool Inbox::cancels(const nlohmann::json& id) const {
  const std::lock_guard lock(mutex_);
  // Looks without removing, so the cancellation still reaches pop in its turn. Ids compare with
  // their type: 1 does not match "1".
  return std::ranges::any_of(queue_, [&](const Received& received) {
    const auto* message = std::get_if<nlohmann::json>(&received);
    if (!message || message->value("method", nlohmann::json()) != "$/cancelRequest") return false;
    const auto params = message->find("params");
    return params != message->end() && params->is_object() &&
           params->value("id", nlohmann::json()) == id;
  });
}

}  // namespace quorvel::server

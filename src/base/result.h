#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// A failure: a chain of messages, the outermost context first.
struct Error {
  std::vector<std::string> chain;
  int system_error = 0;  // the errno of an operating-system cause, 0 for any other cause

  // The messages joined by ": ", outermost first.
  std::string text() const {
    std::string joined;
    for (const std::string& message : chain) {
      if (!joined.empty()) joined += ": ";
      joined += message;
    }
    return joined;
  }
};

// A value, or the error that prevented it.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

// Starts an error chain with its innermost cause.
inline std::unexpected<Error> fail(std::string cause) {
  return std::unexpected(Error{{std::move(cause)}});
}

// Puts `context` in front of the chain of `error`.
inline std::unexpected<Error> with_context(std::string context, Error error) {
  error.chain.insert(error.chain.begin(), std::move(context));
  return std::unexpected(std::move(error));
}

}  // namespace quorvel

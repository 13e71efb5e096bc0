#pragma once

#include <chrono>
#include <istream>
#include <ostream>
#include <string>

namespace quorvel::server {

struct ServerOptions {
  std::string version;  // announced in the answer to `initialize`
  // How long after a document's last change its diagnostics are published.
  std::chrono::milliseconds debounce{50};
  // How often, while documents are open, the files their configuration was read from are
  // looked at for changes that no client told of.
  std::chrono::milliseconds settings_check{1000};
  std::ostream* log = nullptr;  // where the session says what went wrong; none: nowhere
};

// Serves the Language Server Protocol on `in` and `out` until the `exit` notification or
// the end of the input. Returns the exit status: 0 when a `shutdown` request came first,
// else 1.
int run_server(std::istream& in, std::ostream& out, const ServerOptions& options);

}  // namespace quorvel::server

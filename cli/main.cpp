#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <variant>

#include "cli.h"
#include "run.h"

namespace {

// Writes all of `text` to `fd`; the errno of the write that failed, or 0.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel::cli;
  // A reader that stops early (`| head`) shows up as EPIPE from write() rather than as a
  // kill: that ends the run quietly, with the status of what the command found.
  std::signal(SIGPIPE, SIG_IGN);
  Outcome outcome;
  try {
    std::variant<Cli, Outcome> parsed = parse_cli(argc, argv);
    outcome = std::holds_alternative<Outcome>(parsed) ? std::get<Outcome>(parsed)
                                                      : run(std::get<Cli>(parsed));
  } catch (const std::bad_alloc&) {
    // Reading files and lists reports its own shortage; this catches the rest of the run,
    // and writes its line without allocating.
    write_all(STDERR_FILENO, "quorvel: error: out of memory\n");
    return 2;
  }
  const int out_error = write_all(STDOUT_FILENO, outcome.out);
  if (out_error != 0 && out_error != EPIPE) {
    // A report that did not reach its reader must not pass for a clean run.
    outcome.err =
        std::string("quorvel: error: writing standard output: ") + std::strerror(out_error) + "\n";
    outcome.status = 2;
  }
  write_all(STDERR_FILENO, outcome.err);
  return outcome.status;
}

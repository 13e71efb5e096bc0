#include <cstdio>
#include <string>
#include <variant>

#include "cli.h"
#include "run.h"

namespace {

void write_all(std::FILE* stream, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvel::cli;
  std::variant<Cli, Outcome> parsed = parse_cli(argc, argv);
  const Outcome outcome =
      std::holds_alternative<Outcome>(parsed) ? std::get<Outcome>(parsed) : run(std::get<Cli>(parsed));
  write_all(stdout, outcome.out);
  write_all(stderr, outcome.err);
  return outcome.status;
}

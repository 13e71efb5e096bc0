#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// What a run of the quorvel binary printed and how it ended.
struct Run {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or -1 when the process did not exit normally
};

struct RunOptions {
  std::string input{};                                      // fed to standard input
  std::filesystem::path cwd{};                              // empty: the test's own
  std::vector<std::pair<std::string, std::string>> env{};   // variables to set
};

// Runs the built quorvel binary with `args`.
Run run_quorvel(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace quorvel::testing

#pragma once

#include <sys/resource.h>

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
  bool timed_out = false;
};

struct RunOptions {
  std::string input{};                                     // fed to standard input
  std::filesystem::path cwd{};                             // empty: the test's own
  std::vector<std::pair<std::string, std::string>> env{};  // variables to set
  std::filesystem::path stdout_path{};  // when set, standard output goes to this file
  bool stdout_closed = false;           // standard output is a pipe nobody reads
  bool unprivileged = false;            // when run by root, the program runs as nobody, from a
                                        // copy of the binary that nobody can reach
  int timeout_seconds = 120;            // then the program is killed and `timed_out` set
  std::vector<std::pair<int, rlim_t>> limits{};  // resource limits (RLIMIT_*) of the program
  // When set, the program may run on only this many of the test's processors, so that what
  // depends on the number of its threads does not depend on the machine.
  int processors = 0;
};

// Runs the built quorvel binary with `args`. A program that could not be started ends with
// status 127.
Run run_quorvel(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace quorvel::testing

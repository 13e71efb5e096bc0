#pragma once

#include "cli.h"

namespace quorvel::cli {

// Runs the parsed command and returns what to print and the exit status.
Outcome run(const Cli& cli);

}  // namespace quorvel::cli

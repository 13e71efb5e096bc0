#pragma once

#include <string>

namespace quorvel::testing {

// What closes every text report with findings, with the blank line before it.
inline const std::string kTriageHint =
    "\nFindings are not verdicts. Run `quorvel guide triage` for the remedy ladder, including when "
    "`# quorvel: ignore -- <reason>` is the right answer.\n";

}  // namespace quorvel::testing

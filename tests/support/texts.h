#pragma once

#include <string>

namespace quorvel::testing {

// What closes every text report with findings, with the blank line before it.
inline const std::string kTriageHint =
    "\nFindings are not verdicts. Run `quorvel guide triage` for the remedy ladder, including when "
    "`# quorvel: ignore -- <reason>` is the right answer.\n";

// Four test functions without an assertion, on lines 1, 4, 7 and 10.
inline constexpr const char* kFourAssertionFreeTests =
    "def test_a():\n    setup()\n\ndef test_b():\n    setup()\n\n"
    "def test_c():\n    setup()\n\ndef test_d():\n    setup()\n";

}  // namespace quorvel::testing

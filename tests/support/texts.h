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

// Cut down from a real suite: a call left open before `G = self.K3` takes the header of the
// test class into an error and its methods into the class before, where they are no tests.
// Its one test sleeps and asserts nothing.
inline constexpr const char* kTestClassAnOpenCallMoves =
    "class BaseAttrGraphTester(BaseGraphTester):\n"
    "    def test_weighted_degree(self):\n"
    "        G = self.K3\n"
    "class TestGraph(BaseAttrGraphTester):\n"
    "    def setup_method(self):\n"
    "        assert dict(G.adjacency()) == {\n"
    "        }\n"
    "    def test_getitem(self):\n"
    "        time.sleep(1)\n";

}  // namespace quorvel::testing

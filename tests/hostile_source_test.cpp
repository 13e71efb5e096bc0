// Sources that no human writes but that a linter run over a whole repository meets:
// generated, binary, truncated or pathologically nested files.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/lint.h"
#include "rules/registry.h"

namespace quorvel {
namespace {

// "CODE@line:column" for each finding, in report order.
std::vector<std::string> located(std::string_view source) {
  const std::vector<Finding> findings =
      lint_source("t.py", source, default_config(), rule_registry());
  std::vector<std::string> shown;
  for (const Finding& finding : findings) {
    shown.push_back(std::string(finding.code) + "@" + std::to_string(finding.line) + ":" +
                    std::to_string(finding.column));
  }
  return shown;
}

// An empty test, then a test whose assertion sits `depth` blocks deep, one space each.
std::string nested_ifs(std::size_t depth) {
  std::string source = "def test_empty():\n    pass\n\ndef test_deep(x):\n";
  for (std::size_t level = 1; level <= depth; ++level)
    source += std::string(level, ' ') + "if x:\n";
  return source + std::string(depth + 1, ' ') + "assert x\n";
}

// The scanner keeps the indentation stack in a fixed buffer of two bytes a level.
constexpr std::size_t kDeepestAcceptedIndent = 510;

TEST(HostileSource, DeepestNestedBlocksTheParserAcceptsAreLinted) {
  EXPECT_EQ(located(nested_ifs(kDeepestAcceptedIndent)),
            (std::vector<std::string>{"QV003@1:1", "QV007@1:1", "QV001@5:2"}));
}

// Deeper indentation defeats the grammar; the rest of the file is still linted.
TEST(HostileSource, DeeperNestedBlocksDoNotStopTheFile) {
  for (const std::size_t depth : {kDeepestAcceptedIndent + 2, std::size_t{2000}}) {
    EXPECT_EQ(located(nested_ifs(depth)), (std::vector<std::string>{"QV003@1:1", "QV007@1:1"}))
        << depth;
  }
}

TEST(HostileSource, TwentyMegabyteLineKeepsItsColumns) {
  const std::string head = "def test_slow(): time.sleep(1); x = \"";
  const std::string body(20 << 20, 'a');
  const std::string tail = "\"; time.sleep(2)";
  const std::string second_sleep = std::to_string(head.size() + body.size() + 4);
  EXPECT_EQ(located(head + body + tail),
            (std::vector<std::string>{"QV003@1:1", "QV002@1:18", "QV002@1:" + second_sleep}));
}

// Lines are counted at line feeds only, so a lone carriage return moves the column on.
struct SourceCase {
  const char* name;
  std::string source;
  std::vector<std::string> expected;

  friend void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }
};

class OddBytes : public ::testing::TestWithParam<SourceCase> {};

TEST_P(OddBytes, AreLintedOrSkippedWhole) {
  EXPECT_EQ(located(GetParam().source), GetParam().expected);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    HostileSource, OddBytes,
    ::testing::Values(
        SourceCase{
            "NulInComment", "def test_x():\n    pass\n# \0\0\n"s, {"QV003@1:1", "QV007@1:1"}},
        SourceCase{"NulInString", "def test_x():\n    assert f('\0')\n"s, {}},
        SourceCase{"NulBeforeCode", "\0\ndef test_x():\n    pass\n"s, {"QV003@2:1", "QV007@2:1"}},
        SourceCase{"NulInsideCode", "def test_x():\n    pa\0ss\n"s, {"QV003@1:1"}},
        SourceCase{"LoneCarriageReturns", "def test_x():\r    pass\r", {"QV003@1:1", "QV007@1:1"}},
        // Python reads a lone carriage return as a line break, and so does the parse.
        SourceCase{"LoneCarriageReturnBeforeTest",
                   "x = 1\rdef test_x():\n    pass\n",
                   {"QV003@2:1", "QV007@2:1"}},
        SourceCase{"MixedCarriageReturnsAndLineFeeds",
                   "def test_a():\r    assert 1\r\rdef test_b():\n    pass\r\n",
                   {"QV003@4:1", "QV007@4:1"}},
        SourceCase{"CarriageReturnLineFeeds",
                   "x = 1\r\ndef test_x():\r\n    pass\r\n",
                   {"QV003@2:1", "QV007@2:1"}},
        SourceCase{"InvalidByte", "def test_x():\n    pass\n# \xFF\n", {}},
        SourceCase{"OverlongSlash", "def test_x():\n    pass\n# \xC0\xAF\n", {}},
        SourceCase{"Surrogate", "def test_x():\n    pass\n# \xED\xA0\x80\n", {}},
        SourceCase{"TruncatedSequence", "def test_x():\n    pass\n# \xE2\x80", {}},
        SourceCase{"Latin1", "def test_x():\n    pass  # caf\xE9\n", {}}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel

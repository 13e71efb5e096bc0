/*
 * Pins UTF-8 validation, lossy replacement, display escaping, trimming and ASCII case mapping on
 * hand-written byte strings. One parameterised table gives the verdict and the replaced text for
 * the same bytes, so both functions are held to one view of what is malformed; the other tests
 * compare input and output in place. Literals are split after some hex escapes because a following
 * letter such as "b" would be read as another hex digit.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace quorvel {
namespace {

struct Utf8Case {
  std::string bytes;
  bool valid;
  // Equal to bytes when these are valid.
  std::string lossy;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

const std::string kReplacement = "\xEF\xBF\xBD";

TEST_P(Utf8Test, ValidatesAndReplaces) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy);
}

// A cut-off but well-begun sequence gives one replacement, so E2 80 yields one. In ED A0 80 the
// second byte cannot follow the first, so each byte is replaced separately, giving three. The
// explicit length keeps the text after the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Test,
    ::testing::Values(Utf8Case{"", true, ""},
                      Utf8Case{"plain ascii, longer than one eight-byte word", true,
                               "plain ascii, longer than one eight-byte word"},
                      Utf8Case{"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x90\x8D", true,
                               "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x90\x8D"},
                      Utf8Case{"\xEF\xBB\xBF"
                               "bom",
                               true,
                               "\xEF\xBB\xBF"
                               "bom"},
                      Utf8Case{"a\xFF"
                               "b",
                               false, "a" + kReplacement + "b"},
                      Utf8Case{"\xC0\xAF", false, kReplacement + kReplacement},  // overlong
                      Utf8Case{"\xED\xA0\x80", false,
                               kReplacement + kReplacement + kReplacement},  // surrogate
                      Utf8Case{"\xF4\x90\x80\x80", false,
                               kReplacement + kReplacement + kReplacement + kReplacement},
                      Utf8Case{"\xE2\x80", false, kReplacement},  // truncated: one maximal subpart
                      Utf8Case{"\xE2\x80z", false, kReplacement + "z"},
                      Utf8Case{"\xF0\x9F\x90", false, kReplacement},
                      Utf8Case{"12345678\x80", false, "12345678" + kReplacement},
                      Utf8Case{std::string("nul\0byte", 8), true, std::string("nul\0byte", 8)}));

TEST(DisplayText, EscapesWhatCouldDriveOrReorderTheTerminal) {
  const std::pair<std::string, std::string> cases[] = {
      {"tests/test_a.py", "tests/test_a.py"},
      {"caf\xC3\xA9 \xE2\x80\x94", "caf\xC3\xA9 \xE2\x80\x94"},
      {"a\tb\r\n", "a\\tb\\r\\n"},
      {std::string("nul\0", 4), "nul\\0"},
      {"\x1b]0;x\x07\x7f\xC2\x9b", "\\u{1b}]0;x\\u{7}\\u{7f}\\u{9b}"},
      {"a\xFF\xC3(", "a\\xff\\xc3("},
      // U+202A..U+202E and U+2066..U+2069, and their neighbours, which are shown as they are.
      {"\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9", "\\u{202a}\\u{202e}\\u{2066}\\u{2069}"},
      {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"test_\xE2\x80\xAEyp.txt", "test_\\u{202e}yp.txt"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(to_display_text(bytes), shown) << bytes;
}

TEST(Trim, RemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  \t tests/test_a.py \r"), "tests/test_a.py");
  EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8"), "x y");
  EXPECT_EQ(trim(" \n\v\f "), "");
  EXPECT_EQ(trim("\xE2\x80\x8B"
                 "x"),
            "\xE2\x80\x8B"
            "x");  // a zero-width space is not white space
  EXPECT_EQ(trim_start("  x  "), "x  ");
}

// The characters @ [ ` { sit directly outside the ASCII letter ranges and catch a bound that is
// off by one.
TEST(AsciiCase, MapsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("QV005 Ünï-Path_9 @[`{"), "qv005 Ünï-path_9 @[`{");
  EXPECT_EQ(ascii_upper("qv005 ßé-path_9 @[`{"), "QV005 ßé-PATH_9 @[`{");
}

}  // namespace
}  // namespace quorvel

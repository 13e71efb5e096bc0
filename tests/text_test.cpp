#include "text.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(TrimWhitespace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_whitespace("  \t tests/test_a.py \r"), "tests/test_a.py");
  EXPECT_EQ(trim_whitespace("\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8"), "x y");
  EXPECT_EQ(trim_whitespace(" \n\v\f "), "");
  EXPECT_EQ(trim_whitespace("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // a zero-width space is not white space
  EXPECT_EQ(trim_leading_whitespace("  x  "), "x  ");
}

}  // namespace
}  // namespace quorvel

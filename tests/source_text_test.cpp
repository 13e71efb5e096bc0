#include "text/source_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

struct SourceCase {
  std::string bytes;
  std::string text;   // the decoded text, when it decodes
  std::string error;  // otherwise why not
};

class DecodeSourceTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(DecodeSourceTest, DecodesAsTheDeclarationSays) {
  const SourceCase& c = GetParam();
  const Result<std::string> text = decode_source(c.bytes);
  if (c.error.empty()) {
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, c.text);
  } else {
    ASSERT_FALSE(text) << *text;
    EXPECT_EQ(text.error().text(), c.error);
  }
}

const std::string kLatin1 = "# -*- coding: latin-1 -*-\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeSourceTest,
    ::testing::Values(
        SourceCase{"x = 1\n", "x = 1\n", ""},
        SourceCase{"x = 'caf\xC3\xA9'\n", "x = 'caf\xC3\xA9'\n", ""},
        SourceCase{"x = 'caf\xE9'\n", "", "not valid UTF-8"},
        SourceCase{kLatin1 + "x = 'caf\xE9'\n", kLatin1 + "x = 'caf\xC3\xA9'\n", ""},
        // The second line counts after a comment or a blank line, not after code.
        SourceCase{"#!/usr/bin/env python\n# coding=cp1252\nx = '\x80'\n",
                   "#!/usr/bin/env python\n# coding=cp1252\nx = '\xE2\x82\xAC'\n", ""},
        SourceCase{"\n  # vim: set fileencoding=ISO-8859-15 :\n\xA4\n",
                   "\n  # vim: set fileencoding=ISO-8859-15 :\n\xE2\x82\xAC\n", ""},
        SourceCase{"x = 1\n# coding: latin-1\n'\xE9'\n", "", "not valid UTF-8"},
        SourceCase{"x = 1  # coding: latin-1\n'\xE9'\n", "", "not valid UTF-8"},
        // Python's spellings: its own normal names, then its codec lookup's aliases.
        SourceCase{"# coding: Latin_1-x\n\xE9", "# coding: Latin_1-x\n\xC3\xA9", ""},
        SourceCase{"# coding: L1\n\xE9", "# coding: L1\n\xC3\xA9", ""},
        SourceCase{"# coding: windows-1251\n\xE9", "# coding: windows-1251\n\xD0\xB9", ""},
        SourceCase{"# coding: utf-8-sig\n\xC3\xA9", "# coding: utf-8-sig\n\xC3\xA9", ""},
        SourceCase{"# coding: euc_jp\n\xA4\xA2", "# coding: euc_jp\n\xE3\x81\x82", ""},
        SourceCase{"# coding: iso2022_jp\n\x1B$B$\"\x1B(B\n",
                   "# coding: iso2022_jp\n\xE3\x81\x82\n", ""},
        // Bytes invalid in the declared encoding, and encodings Python or iconv cannot read.
        SourceCase{"# coding: utf-8\n\xFF", "", "not valid UTF-8"},
        SourceCase{"# coding: cp932\n\x81", "", "not valid cp932"},
        // iconv's Shift JIS reads "\\" and "~" as other characters than Python's does.
        SourceCase{"# coding: shift_jis\nx = 1\n", "", "unsupported encoding shift_jis"},
        SourceCase{"# coding: klingon\nx = 1\n", "", "unsupported encoding klingon"},
        SourceCase{"# coding: cp037\nx = 1\n", "", "unsupported encoding cp037"},
        SourceCase{"# coding: utf-16\nx = 1\n", "", "unsupported encoding utf-16"},
        // A byte-order mark stays, and allows no other declaration than UTF-8.
        SourceCase{"\xEF\xBB\xBF# coding: utf-8\nx = 1\n", "\xEF\xBB\xBF# coding: utf-8\nx = 1\n",
                   ""},
        SourceCase{"\xEF\xBB\xBF# coding: latin-1\nx = 1\n", "",
                   "encoding latin-1 declared after a UTF-8 byte-order mark"}));

}  // namespace
}  // namespace quorvel

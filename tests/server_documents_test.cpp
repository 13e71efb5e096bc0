/*
 * Drives documents through edits and checks their text, syntax tree and node table against results
 * worked out separately. The model is the text as UTF-32 characters, from which helpers here
 * compute UTF-8 bytes and protocol positions, so the document's own conversions are not used to
 * check themselves. Each random step builds a batch of changes while updating the model, applies
 * the batch to the document, then compares it with a parse from scratch. One document lives
 * through all steps of an encoding, so damage from one step can surface later. Smaller tests cover
 * changes without a range and file URIs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "server/documents.h"
#include "text/source_text.h"

namespace quorvel::server {
namespace {

// A test file with non-ASCII and astral characters, and lines ending in "\r\n" and "\r".
constexpr std::u32string_view kFixture =
    U"import time\r\n"
    U"from unittest.mock import patch\n"
    U"\n"
    U"\n"
    U"@patch(\"a\")\n"
    U"@patch(\"b\")\r\n"
    U"def test_naïve_café(a, b):\n"
    U"    \"\"\"Checks 😀 and ünïcode.\"\"\"\r\n"
    U"    if a:\n"
    U"        time.sleep(1)  # quorvel: ignore[QV002] -- slow\n"
    U"    assert a == \"𝄞\", (\r"
    U"        b)\n"
    U"\n"
    U"\n"
    U"class TestThings:\n"
    U"    def test_empty(self):\n"
    U"        pass\n";

// The pieces that random edits insert.
const std::vector<std::u32string> kInserted = {
    U"",    U"x",
    U"é",   U"😀",
    U"\n",  U"\r\n",
    U"\r",  U"(",
    U")",   U"  ",
    U"'",   U"\"\"\"",
    U"#",   U"time.sleep(1)\n",
    U"[",   U"𝄞:",
    U"if ", U"def test_b():\n    pass\n",
};

// Encodes by hand, choosing one to four bytes by the size of the code point. For example, U+00E9
// gives C3 A9 and U+1F600 gives F0 9F 98 80. Input must be valid code points, as nothing is
// checked.
std::string to_utf8(std::u32string_view text) {
  std::string bytes;
  for (const char32_t c : text) {
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

// The protocol position of the character at `index`, counted here character by character.
Position model_position(std::u32string_view text, std::size_t index, PositionEncoding encoding) {
  Position position;
  for (std::size_t i = 0; i < index; ++i) {
    const char32_t c = text[i];
    if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;
    if (c == U'\n' || c == U'\r') {
      ++position.line;
      position.character = 0;
    } else if (encoding == PositionEncoding::Utf8) {
      position.character += static_cast<std::uint32_t>(to_utf8(std::u32string(1, c)).size());
    } else {
      // UTF-16 needs a surrogate pair from U+10000 on, so an emoji advances by 2 here and by 4 in
      // the UTF-8 branch.
      position.character += c >= 0x10000 ? 2 : 1;
    }
  }
  return position;
}

// Every node of the tree in pre-order with its kind and extent, walked with a cursor.
std::string describe(const TSTree* tree) {
  std::string described;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  for (bool more = true; more;) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    const TSPoint start = ts_node_start_point(node);
    const TSPoint end = ts_node_end_point(node);
    described += std::string(ts_node_type(node)) + " " + std::to_string(ts_node_start_byte(node)) +
                 "-" + std::to_string(ts_node_end_byte(node)) + " " + std::to_string(start.row) +
                 ":" + std::to_string(start.column) + "-" + std::to_string(end.row) + ":" +
                 std::to_string(end.column) + "\n";
    // Going down first gives the pre-order. A leaf moves to its next sibling, or climbs until an
    // ancestor has one; failing to climb means the root is reached and the walk is over.
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        more = false;
        break;
      }
    }
  }
  // The cursor owns memory of its own, which the C API does not release by itself.
  ts_tree_cursor_delete(&cursor);
  return described;
}

// A character index that is not between the "\r" and "\n" of one line break.
std::size_t random_boundary(std::u32string_view text, std::mt19937& random) {
  // Draws again until the index fits. An index inside a "\r\n" has no protocol position of its
  // own: model_position would give it the one before the "\r". In "a\r\nb", 0, 1, 3 and 4 are
  // accepted and 2 is not.
  for (;;) {
    const std::size_t index = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
    // The two ends are tested first, which keeps both lookups in bounds, also for an empty text.
    if (index == 0 || index == text.size() || text[index - 1] != U'\r' || text[index] != U'\n') {
      return index;
    }
  }
}

TEST(ServerDocuments, IncrementalEditsGiveTheTextTreeAndNodeTableOfAFullParse) {
  for (const PositionEncoding encoding : {PositionEncoding::Utf16, PositionEncoding::Utf8}) {
    // The fixed seed makes a failing step repeatable, and starting afresh here gives both
    // encodings the same edits.
    std::mt19937 random(31);
    Parser parser = make_python_parser();
    ASSERT_TRUE(parser);
    std::u32string model(kFixture);
    Document document =
        open_document("file:///srv/project/test_x.py", 1, to_utf8(model), parser.get());
    // Each step sends a batch of one to four changes, as one didChange does.
    for (int step = 0; step < 300; ++step) {
      std::vector<TextChange> changes;
      for (std::size_t batch = std::uniform_int_distribution<std::size_t>(1, 4)(random);
           changes.size() < batch;) {
        const std::size_t start = random_boundary(model, random);
        // Length 0 makes a pure insertion; the clamp below keeps a removal near the end inside the
        // text.
        std::size_t end = start + std::uniform_int_distribution<std::size_t>(0, 6)(random);
        end = std::min(end, model.size());
        // Moves an end that falls inside a "\r\n" past the "\n", for the same reason that
        // random_boundary avoids such an index.
        while (end < model.size() && end > 0 && model[end - 1] == U'\r' && model[end] == U'\n') {
          ++end;
        }
        const std::u32string& inserted =
            kInserted[std::uniform_int_distribution<std::size_t>(0, kInserted.size() - 1)(random)];
        // The positions must be taken before the model changes below: a range counts in the text
        // that the earlier changes of its batch have left.
        changes.push_back(TextChange{
            Range{model_position(model, start, encoding), model_position(model, end, encoding)},
            to_utf8(inserted)});
        model.replace(start, end - start, inserted);
      }
      apply_changes(document, changes, encoding, parser.get());
      ASSERT_EQ(document.lines.text(), to_utf8(model)) << "step " << step;
      ASSERT_TRUE(document.syntax);
      // The parser reads a lone carriage return as a line break.
      std::string read = document.lines.text();
      break_lines_at_lone_carriage_returns(read);
      // Passing no old tree forces a full parse that reuses nothing.
      Tree full(ts_parser_parse_string(parser.get(), nullptr, read.data(),
                                       static_cast<std::uint32_t>(read.size())));
      ASSERT_EQ(describe(document.syntax->tree()), describe(full.get())) << "step " << step;
      // The node table kept through the edits is the one filled afresh from the tree.
      const std::span<const NodeEntry> kept = document.syntax->entries();
      // Built from the document's own tree, not from `full`, because the comparison below includes
      // node ids and tree pointers, which differ between separate parses.
      const std::vector<NodeEntry> fresh = node_table(document.syntax->tree());
      ASSERT_EQ(kept.size(), fresh.size()) << "step " << step;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        const NodeEntry& a = kept[i];
        const NodeEntry& b = fresh[i];
        // TSNode is a C struct without operator==, so its members are compared one by one.
        ASSERT_TRUE(std::equal(std::begin(a.node.context), std::end(a.node.context),
                               std::begin(b.node.context)) &&
                    a.node.id == b.node.id && a.node.tree == b.node.tree && a.end == b.end &&
                    a.parent == b.parent && a.symbol == b.symbol && a.named == b.named)
            << "entry " << i << " (" << kind_name(b.symbol) << ") at step " << step;
      }
    }
  }
}

TEST(ServerDocuments, AChangeWithoutRangeReplacesTheTextForTheChangesAfterIt) {
  Parser parser = make_python_parser();
  Document document = open_document("file:///t.py", 1, "x = 1\n", parser.get());
  // A whole text between ranged changes: the ranges after it count in the new text.
  const std::vector<TextChange> changes = {
      {Range{{0, 0}, {0, 1}}, "y"},
      {std::nullopt, "def f():\n    pass\n"},
      {Range{{0, 4}, {0, 5}}, "g"},
  };
  // The text becomes "y = 1\n", then the function, then its `f` at column 4 turns into `g`.
  // Counted in the old text, that last range would have hit the `1`.
  apply_changes(document, changes, PositionEncoding::Utf16, parser.get());
  EXPECT_EQ(document.lines.text(), "def g():\n    pass\n");
  // The tree has to follow the replaced text as well; the old assignment would give a different
  // first node.
  EXPECT_EQ(std::string(ts_node_type(ts_node_child(ts_tree_root_node(document.syntax->tree()), 0))),
            "function_definition");
}

TEST(ServerDocuments, FileUrisGiveTheirPathDecoded) {
  // Escapes decode to bytes, so %C3%A9 becomes the two UTF-8 bytes of one letter.
  EXPECT_EQ(path_from_uri("file:///srv/me/a%20b/t%C3%A9st.py"), "/srv/me/a b/tést.py");
  EXPECT_EQ(path_from_uri("file://localhost/x.py"), "/x.py");
  // An empty host or localhost means a local path; another host, like another scheme below, gives
  // no path.
  EXPECT_EQ(path_from_uri("file://server/share/x.py"), std::nullopt);
  EXPECT_EQ(path_from_uri("untitled:Untitled-1"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::server

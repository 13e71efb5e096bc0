#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/held_diagnostics.h"

namespace quorvel::server {
namespace {

// The text of each unparsed range of `source`.
std::vector<std::string> unparsed_texts(const std::string& source) {
  const Result<SyntaxTree> tree = SyntaxTree::parse(source);
  EXPECT_TRUE(tree);
  std::vector<std::string> texts;
  for (const ByteRange& range : unparsed_ranges(*tree)) {
    texts.push_back(source.substr(range.start, range.end - range.start));
  }
  return texts;
}

struct UnparsedCase {
  std::string source;
  std::vector<std::string> unparsed;
};

TEST(UnparsedRanges, AreTheTestsThatHoldWhatDoesNotParse) {
  const std::vector<UnparsedCase> cases = {
      {"def test_a():\n    assert 1\n", {}},
      // The call being typed puts its test aside, and only that one.
      {"def test_a():\n    time.sleep(\n    assert 1\n\n\ndef test_b():\n    assert 2\n",
       {"def test_a():\n    time.sleep(\n    assert 1"}},
      // From the first decorator, in a class.
      {"class TestX:\n    @mark\n    def test_a(self):\n        f(1, 2\n        assert 1\n\n"
       "    def test_b(self):\n        assert 2\n",
       {"@mark\n    def test_a(self):\n        f(1, 2\n        assert 1"}},
      // A test that the error swallows is part of the one it lies in now.
      {"def test_a():\n    assert (1\n\n\ndef test_b():\n    assert 2\n",
       {"def test_a():\n    assert (1\n\n\ndef test_b():\n    assert 2"}},
      {"def test_a():\n    f(\n    assert 1\n\n\ndef test_b():\n    g(\n    assert 2\n",
       {"def test_a():\n    f(\n    assert 1", "def test_b():\n    g(\n    assert 2"}},
      // Outside the tests, only what does not parse.
      {"x = )\n\n\ndef test_a():\n    assert 1\n", {"x = )"}},
      {"def helper():\n    f(\n\n\ndef test_a():\n    assert 1\n", {"f("}},
  };
  for (const UnparsedCase& c : cases) {
    EXPECT_EQ(unparsed_texts(c.source), c.unparsed) << c.source;
  }
}

Diagnostic diagnostic_at(std::size_t start, std::size_t end) {
  return Diagnostic{Finding{.message = "m", .path = {}, .code = "QV003"}, start, end};
}

struct MoveCase {
  std::string name;
  std::vector<TSInputEdit> edits;
  std::vector<ByteRange> moved;  // of the diagnostics at 10-14 and 20-24
};

TSInputEdit edit(std::uint32_t start, std::uint32_t old_end, std::uint32_t new_end) {
  return TSInputEdit{start, old_end, new_end, {}, {}, {}};
}

TEST(MoveThroughEdits, DiagnosticsMoveWithTheBytesTheyMark) {
  const std::vector<MoveCase> cases = {
      {"typed before both", {edit(2, 2, 5)}, {{13, 17}, {23, 27}}},
      {"deleted between them", {edit(15, 18, 15)}, {{10, 14}, {17, 21}}},
      {"typed inside the first", {edit(12, 12, 14)}, {{10, 16}, {22, 26}}},
      {"typed at the first's start", {edit(10, 10, 11)}, {{11, 15}, {21, 25}}},
      {"its end replaced", {edit(12, 16, 13)}, {{10, 13}, {17, 21}}},
      {"its first byte replaced", {edit(9, 11, 9)}, {{18, 22}}},
      {"two edits in turn", {edit(0, 0, 1), edit(21, 23, 21)}, {{11, 15}}},
  };
  const std::string text(40, 'x');
  const LineIndex lines(text);
  for (const MoveCase& c : cases) {
    std::vector<Diagnostic> diagnostics = {diagnostic_at(10, 14), diagnostic_at(20, 24)};
    move_through_edits(diagnostics, c.edits, lines);
    std::vector<ByteRange> moved;
    for (const Diagnostic& diagnostic : diagnostics) {
      moved.push_back({diagnostic.start, diagnostic.end});
    }
    EXPECT_EQ(moved, c.moved) << c.name;
  }
}

TEST(MoveThroughEdits, FindingsTakeTheLineAndColumnTheyMovedTo) {
  const std::string text = "a\nbc\r\ndef\n";
  std::vector<Diagnostic> diagnostics = {diagnostic_at(0, 1), diagnostic_at(4, 5)};
  // "a\n" typed in front: "a\na\nbc\r\ndef\n".
  move_through_edits(diagnostics, std::vector{edit(0, 0, 2)}, LineIndex("a\n" + text));
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(std::pair(diagnostics[0].finding.line, diagnostics[0].finding.column),
            std::pair(2u, 1u));
  EXPECT_EQ(std::pair(diagnostics[1].finding.line, diagnostics[1].finding.column),
            std::pair(3u, 3u));
}

TEST(HoldUnparsed, KeepsWhatWasShownInsideTheUnparsedRangesAndTheFreshElsewhere) {
  const std::vector<ByteRange> unparsed = {{10, 20}, {40, 40}};
  const std::vector<Diagnostic> fresh = {diagnostic_at(0, 3), diagnostic_at(12, 14),
                                         diagnostic_at(30, 31), diagnostic_at(40, 41)};
  const std::vector<Diagnostic> shown = {diagnostic_at(5, 6), diagnostic_at(10, 11),
                                         diagnostic_at(20, 22), diagnostic_at(35, 36)};
  std::vector<ByteRange> held;
  for (const Diagnostic& diagnostic : hold_unparsed(fresh, shown, unparsed)) {
    held.push_back({diagnostic.start, diagnostic.end});
  }
  EXPECT_EQ(held, (std::vector<ByteRange>{{0, 3}, {10, 11}, {20, 22}, {30, 31}}));
  EXPECT_EQ(hold_unparsed(fresh, shown, {}).size(), fresh.size());
}

}  // namespace
}  // namespace quorvel::server

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "server/held_diagnostics.h"
#include "support/texts.h"

namespace quorvel::server {
namespace {

// The text of each unparsed range of `source`.
std::vector<std::string> unparsed_texts(const std::string& source) {
  const Result<SyntaxTree> tree = SyntaxTree::parse(source);
  EXPECT_TRUE(tree);
  std::vector<std::string> texts;
  for (const ByteRange& range : unparsed_ranges(*tree, nullptr, {})) {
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

TSInputEdit edit(std::uint32_t start, std::uint32_t old_end, std::uint32_t new_end) {
  return TSInputEdit{start, old_end, new_end, {}, {}, {}};
}

// Whether one of the ranges holds the byte.
bool held(std::span<const ByteRange> ranges, std::size_t offset) {
  return std::ranges::any_of(
      ranges, [&](const ByteRange& range) { return range.start <= offset && offset <= range.end; });
}

// A clean text, and the same with `typed` put in before the first `marker`, as the session
// sees them: the tests the lint of the first knew, moved through the edit, and the unparsed
// ranges of the second.
struct Typing {
  std::string edited;
  std::vector<ByteRange> known;
  std::vector<ByteRange> unparsed;
  std::vector<ByteRange> known_after;
};

Typing typing(const std::string& clean, const std::string& marker, const std::string& typed) {
  const std::size_t at = clean.find(marker);
  EXPECT_NE(at, std::string::npos);
  Typing typing{.edited = clean.substr(0, at) + typed + clean.substr(at),
                .known = {},
                .unparsed = {},
                .known_after = {}};
  const Result<SyntaxTree> before = SyntaxTree::parse(clean);
  const Result<SyntaxTree> after = SyntaxTree::parse(typing.edited);
  EXPECT_TRUE(before && after);
  EXPECT_FALSE(before->first_syntax_error());
  typing.known = test_ranges(*before);
  const auto start = static_cast<std::uint32_t>(at);
  const auto end = static_cast<std::uint32_t>(at + typed.size());
  const std::vector<TSInputEdit> edits = {edit(start, start, end)};
  move_through_edits(typing.known, edits);
  typing.unparsed = unparsed_ranges(*after, &typing.known, edits);
  typing.known_after = known_tests(test_ranges(*after), &typing.known, typing.unparsed);
  EXPECT_TRUE(unparsed_ranges(*before, &typing.known, edits).empty());
  return typing;
}

TEST(UnparsedRanges, HoldTheTestsAnOpenCallTurnedIntoStatementsOfTheModule) {
  // Cut down from a real suite: with the call left open, the parser ends the first test early,
  // takes the second's `def` line into an error and its body for statements of the module.
  const std::string clean =
      "from sympy.crypto.crypto import (cycle_list,\n"
      "      encipher_railfence, decipher_railfence)\n"
      "def test_encipher_railfence():\n"
      "    assert encipher_railfence(\"hello world\",2) == \"hlowrdel ol\"\n"
      "    with warns(NonInvertibleCipherWarning):\n"
      "        prk = rsa_private_key(2, 2, 1)\n"
      "def test_rsa_crt_extreme():\n"
      "    p = int(\n"
      "        '0287479617671726408053319619892052000850883994343378882717849')\n"
      "    assert lfsr_sequence([F(0)], [F(1)], 2) == [F(1), F(0)]\n"
      "    ps = [67, 7, 71, 103, 11, 43, 107, 47,\n"
      "    ]\n"
      "    for p, q in zip(ps, qs):\n"
      "        pri = bg_private_key(p, q)\n";
  const Typing typed = typing(clean, "    assert", "    wait_for(\n");
  const Result<SyntaxTree> after = SyntaxTree::parse(typed.edited);
  ASSERT_TRUE(after);
  const std::size_t body = typed.edited.find("assert lfsr_sequence");
  EXPECT_FALSE(held(unparsed_ranges(*after, nullptr, {}), body)) << "in no test of the tree";
  ASSERT_EQ(typed.known.size(), 2u);
  EXPECT_EQ(typed.unparsed, (std::vector<ByteRange>{{typed.known[0].start, typed.known[1].end}}));
  // Until the text parses again, the tests are where they were.
  EXPECT_EQ(typed.known_after, typed.known);
}

TEST(UnparsedRanges, HoldTheTestsAnOpenCallMadeOfMethodsOfAnotherClass) {
  // Cut down from a real suite: the open call ends the first class, and the parser takes the
  // second's header into an error and its method, which no edit reached, for a test.
  const std::string clean =
      "class VarianceMixin:\n"
      "    def test_single_value(self):\n"
      "        raw = [1, 3, 5, 7, 9]  # Use only ints, to avoid TypeError later.\n"
      "        for kind in (float, Decimal):\n"
      "                inf = kind(\"inf\")*sign\n"
      "        for n, expected in [\n"
      "            (15, [72.0, 104.0, 136.0, 168.0, 200.0, 220.0, 240.0, 264.0, 292.0,\n"
      "                  320.0, 332.0, 344.0, 356.0, 368.0]),\n"
      "                ]:\n"
      "            self.assertAlmostEqual(intercept, true_intercept)\n"
      "class NormalDistMixin:\n"
      "    def test_slots(self):\n"
      "        with self.assertRaises(TypeError):\n"
      "            vars(nd)\n"
      "        for z, cum_prob in [\n"
      "            ]:\n"
      "            self.assertAlmostEqual(Z.cdf(-z), 1.0 - cum_prob, places=5)\n";
  const Typing typed = typing(clean, "        raw", "        wait_for(\n");
  EXPECT_TRUE(typed.known.empty());
  const std::size_t method = typed.edited.find("def test_slots");
  EXPECT_TRUE(held(typed.unparsed, method));
  EXPECT_TRUE(typed.known_after.empty());
  // A test that an edit writes while the error stays is linted as usual.
  const std::string added = "\n\ndef test_new():\n    assert f()\n";
  const std::string more = typed.edited + added;
  const Result<SyntaxTree> after = SyntaxTree::parse(more);
  ASSERT_TRUE(after);
  const auto end = static_cast<std::uint32_t>(typed.edited.size());
  const std::vector<TSInputEdit> edits = {
      edit(end, end, end + static_cast<std::uint32_t>(added.size()))};
  const std::vector<ByteRange> unparsed = unparsed_ranges(*after, &typed.known_after, edits);
  EXPECT_TRUE(held(unparsed, method));
  EXPECT_FALSE(held(unparsed, more.find("def test_new")));
}

TEST(UnparsedRanges, HoldTheTestsAnOpenCallMovedIntoAClassThatIsNoTestClass) {
  const std::string clean = testing::kTestClassAnOpenCallMoves;
  const Typing typed = typing(clean, "        G = self.K3", "        wait_for(\n");
  ASSERT_EQ(typed.known.size(), 1u);
  EXPECT_TRUE(held(typed.unparsed, typed.edited.find("def test_getitem")));
  EXPECT_EQ(typed.known_after, typed.known);
}

Diagnostic diagnostic_at(std::size_t start, std::size_t end) {
  return Diagnostic{Finding{.message = "m", .path = {}, .code = "QV003"}, start, end};
}

struct MoveCase {
  std::string name;
  std::vector<TSInputEdit> edits;
  std::vector<ByteRange> moved;  // of the diagnostics at 10-14 and 20-24
};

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

TEST(MoveThroughEdits, RangesMoveWithTheBytesTheyMark) {
  const std::vector<MoveCase> cases = {
      {"typed before both", {edit(2, 2, 5)}, {{13, 17}, {23, 27}}},
      {"typed at the first's end", {edit(14, 14, 16)}, {{10, 16}, {22, 26}}},
      {"its start replaced", {edit(8, 12, 9)}, {{8, 11}, {17, 21}}},
      {"its end replaced", {edit(12, 16, 13)}, {{10, 13}, {17, 21}}},
      {"replaced entirely", {edit(9, 15, 9)}, {{14, 18}}},
      {"replaced by other text", {edit(10, 14, 12)}, {{18, 22}}},
  };
  for (const MoveCase& c : cases) {
    std::vector<ByteRange> ranges = {{10, 14}, {20, 24}};
    move_through_edits(ranges, c.edits);
    EXPECT_EQ(ranges, c.moved) << c.name;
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

/*
 * Exercises the text and transport layers beneath a server session: converting between byte
 * offsets and protocol positions, reading and writing Content-Length frames, and looking ahead for
 * cancellations among queued messages. The position tests build a LineIndex over literal text and
 * query it, or edit text and index side by side and compare with a fresh index. The framing tests
 * call read_frame repeatedly on one stream, so each result depends on how much input the previous
 * call consumed.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "server/framing.h"
#include "server/inbox.h"
#include "server/positions.h"

namespace quorvel::server {
namespace {

// One offset with the position it has in each encoding. In "a\r\nbé😀c" the c is at byte 10: the
// second line starts at byte 3, and b, é and 😀 take 1 + 1 + 2 = 4 UTF-16 units but 1 + 2 + 4 = 7
// bytes.
struct PositionCase {
  std::string text;
  std::size_t offset;
  Position utf16;
  Position utf8;
};

// "é" is 2 bytes and 1 UTF-16 unit; "😀" is 4 bytes and 2 UTF-16 units.
const std::vector<PositionCase> kPositionCases = {
    {"abc", 2, {0, 2}, {0, 2}},      {"é = 1", 2, {0, 1}, {0, 2}},
    {"s = '😀x'", 9, {0, 7}, {0, 9}}, {"a\r\nbé😀c", 10, {1, 4}, {1, 7}},
    {"a\rb\nc", 4, {2, 0}, {2, 0}},  {"a\r\n\r\nb", 5, {2, 0}, {2, 0}},
    {"x\n", 2, {1, 0}, {1, 0}},
};

TEST(ServerPositions, OffsetsAndPositionsConvertBothWays) {
  for (const PositionCase& c : kPositionCases) {
    const LineIndex lines(c.text);
    EXPECT_EQ(lines.position(c.offset, PositionEncoding::Utf16), c.utf16) << c.text;
    EXPECT_EQ(lines.position(c.offset, PositionEncoding::Utf8), c.utf8) << c.text;
    EXPECT_EQ(lines.offset(c.utf16, PositionEncoding::Utf16), c.offset) << c.text;
    EXPECT_EQ(lines.offset(c.utf8, PositionEncoding::Utf8), c.offset) << c.text;
  }
}

struct ClampCase {
  std::string text;
  Position position;
  PositionEncoding encoding;
  std::size_t offset;
};

TEST(ServerPositions, PositionsOutsideTheTextOrInsideACharacterAreClamped) {
  const std::vector<ClampCase> cases = {
      {"ab\r\ncd", {0, 9}, PositionEncoding::Utf16, 2},  // past the line: before its break
      {"ab\ncd", {7, 0}, PositionEncoding::Utf16, 5},    // past the last line: the end
      {"😀b", {0, 1}, PositionEncoding::Utf16, 0},        // between the surrogates
      {"éb", {0, 1}, PositionEncoding::Utf8, 0},         // inside the UTF-8 sequence
  };
  for (const ClampCase& c : cases) {
    EXPECT_EQ(LineIndex(c.text).offset(c.position, c.encoding), c.offset) << c.text;
  }
}

// The bytes are ab at 0, "\r\n" at 2, cd at 4, "\r" at 6 and e at 7. The last line has no break,
// so its end is the text's size, 8.
TEST(ServerPositions, LineEndStopsBeforeTheLineBreak) {
  const LineIndex lines("ab\r\ncd\re");
  EXPECT_EQ(lines.line_end(0), 2u);
  EXPECT_EQ(lines.line_end(4), 6u);
  EXPECT_EQ(lines.line_end(7), 8u);
}

TEST(ServerPositions, TreeSitterPointsCountRowsAtEveryLineBreakAndColumnsInBytes) {
  const std::string text = "aé\r\nb\rc";
  const LineIndex lines(text);
  EXPECT_EQ(lines.point(3).row, 0u);
  EXPECT_EQ(lines.point(3).column, 3u);
  EXPECT_EQ(lines.point(6).row, 1u);
  EXPECT_EQ(lines.point(6).column, 1u);
  EXPECT_EQ(lines.point(7).row, 2u);
  EXPECT_EQ(lines.point(7).column, 0u);
}

// An index kept in step through random replacements, which join and split "\r\n" pairs,
// answers for every offset as an index built afresh.
TEST(ServerPositions, AReplacementKeepsTheIndexInStep) {
  const std::vector<std::string> pieces = {"", "a", "\n", "\r", "\r\n", "é", "\n\r", "xy\rz"};
  std::mt19937 random(7);
  {
    std::string text = "ab\r\ncd\re\n\nf";
    LineIndex index(text);
    for (int step = 0; step < 500; ++step) {
      // The offsets fall on arbitrary bytes and may split an é as well as a "\r\n". That does no
      // harm here, because the comparison below uses rows and byte columns, which need no valid
      // UTF-8.
      const std::size_t start = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
      const std::size_t end =
          std::min(text.size(), start + std::uniform_int_distribution<std::size_t>(0, 3)(random));
      const std::string& piece =
          pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
      text.replace(start, end - start, piece);
      // Both `start` and `end` are offsets in the text as it was before the replacement, although
      // `text` has already been changed by now.
      index.replace(start, end, piece);
      ASSERT_EQ(index.text(), text);
      const LineIndex fresh(text);
      for (std::size_t offset = 0; offset <= text.size(); ++offset) {
        ASSERT_EQ(index.point(offset).row, fresh.point(offset).row) << step << " " << offset;
        ASSERT_EQ(index.point(offset).column, fresh.point(offset).column) << step << " " << offset;
      }
    }
  }
}

// The stream is read in order: a frame with an extra header, two header blocks refused for their
// length, then a frame whose lower-case header follows a garbage line. The last frame announces 10
// bytes but brings the 5 of "short", which counts as the end of input and not as an error.
TEST(ServerFraming, ReadsFramesAndFindsItsStepAgainAfterBadHeaders) {
  std::istringstream in(
      "Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{}"
      "Content-Type: text/plain\r\n\r\n"
      "Content-Length: x1\r\n\r\n"
      "garbage line\r\ncontent-length: 3\r\n\r\n[1]"
      "Content-Length: 10\r\n\r\nshort");
  EXPECT_EQ(std::get<Frame>(read_frame(in)).body, "{}");
  EXPECT_EQ(std::get<FrameError>(read_frame(in)).reason, "a header block without Content-Length");
  EXPECT_EQ(std::get<FrameError>(read_frame(in)).reason, "Content-Length is not a number: x1");
  EXPECT_EQ(std::get<Frame>(read_frame(in)).body, "[1]");
  EXPECT_TRUE(std::holds_alternative<EndOfInput>(read_frame(in)));
}

// Each stream holds one frame that is refused, then one that must be read whole: the reader
// keeps its step after the refusal.
TEST(ServerFraming, RefusedFramesLeaveTheNextOneReadable) {
  struct Case {
    std::string refused;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"Content-Length: 9\r\n\r\n[1,2,3,4]",
       "Content-Length 9 is larger than the limit of 8 bytes; the body was skipped"},
      {"Content-Length: 2\r\ncontent-length: 2\r\n\r\n{}",
       "a header block with more than one Content-Length"},
      {"Content-Length: 2\r\nContent-Length: 3\r\n\r\n{\"a\":1}\r\n",
       "a header block with more than one Content-Length"},
  };
  for (const Case& c : cases) {
    // The filler has no line break before the next header, so the reader must find Content-Length
    // in the middle of a very long line. The limit of 8 bytes refuses the 9-byte body and admits
    // the 3 bytes of [7].
    std::istringstream in(c.refused + std::string(100000, 'x') + "Content-Length: 3\r\n\r\n[7]");
    const FrameRead refused = read_frame(in, 8);
    ASSERT_TRUE(std::holds_alternative<FrameError>(refused)) << c.refused;
    EXPECT_EQ(std::get<FrameError>(refused).reason, c.reason);
    const FrameRead next = read_frame(in, 8);
    ASSERT_TRUE(std::holds_alternative<Frame>(next)) << c.refused;
    EXPECT_EQ(std::get<Frame>(next).body, "[7]");
  }
  // A body announced larger than what comes is the end of the input, whatever the limit.
  std::istringstream lying("Content-Length: 1073741824\r\n\r\n{}");
  EXPECT_TRUE(std::holds_alternative<EndOfInput>(read_frame(lying)));
}

// A queued request does not count as its own cancellation, and ids compare with their JSON type,
// so 7 and "7" differ. Cancellations without a usable id and malformed entries may stand in the
// queue without disturbing the search.
TEST(ServerInbox, TellsWhetherARequestsCancellationWaits) {
  Inbox inbox;
  const auto message = [](const std::string& body) { return parse_message(Frame{body}); };
  inbox.push(message(R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{}})"));
  inbox.push(message(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":"a"}})"));
  inbox.push(message(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":5})"));
  inbox.push(Malformed{-32700, "Parse error"});
  EXPECT_TRUE(inbox.cancels("a"));
  EXPECT_FALSE(inbox.cancels(7));
  inbox.push(message(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":7}})"));
  EXPECT_TRUE(inbox.cancels(7));
  EXPECT_FALSE(inbox.cancels("7"));
}

TEST(ServerFraming, WritesTheLengthInBytes) {
  std::ostringstream out;
  write_frame(out, "\"é\"");
  EXPECT_EQ(out.str(), "Content-Length: 4\r\n\r\n\"é\"");
}

}  // namespace
}  // namespace quorvel::server

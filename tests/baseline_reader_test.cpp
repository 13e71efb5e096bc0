/*
 * Checks reading of baselines, first from text and then from files on disk. Text goes through
 * parse_baseline_text, which yields a Baseline or an error whose wording is compared in full, so a
 * changed message breaks a test here. One test feeds the output of format_baseline back in, which
 * ties reader and writer together. The malformed texts form a table that drives a single
 * parameterised test. The file test makes a temporary tree its current directory, since it passes
 * relative names to read_baseline.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "filters/baseline.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempTree;
using Entries = std::vector<BaselineEntry>;

// A round trip comes first, then a text written by hand. The first half proves that nothing is
// lost between writer and reader, the second that extra keys are ignored and paths are put in
// normal form.
TEST(ParseBaseline, ReadsWhatFormatWritesAndNormalisesPaths) {
  Baseline written;
  // The fields are path, code, message, count and test, and the last may be left out. The entries
  // hold non-ASCII text, quotes, backslashes, a tab, a leading ".." and bytes outside UTF-8. The
  // literal %ff beside the raw byte 0xff must not come back as that byte, and the % in 100%.py, a
  // valid UTF-8 name, must not be taken for an escape.
  written.entries = {{"tests/test_a.py", "QV001", "loop — in test", 2, "TestA.test_é \"x\""},
                     {"tests/tést \"b\".py", "QV005", "path \"C:\\tmp\"\tend", 1},
                     {"../up/test_b.py", "QV003", "none", 1},
                     {"tests/\xff\xfe%ff/t\xc3.py", "QV003", "none", 1},
                     {"tests/100%.py", "QV003", "none", 1}};
  Result<Baseline> read = parse_baseline_text(format_baseline(written));
  // ASSERT ends the test here, because read-> below needs a result that holds a value.
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->entries, written.entries);

  // A version 1 text may lack the test key. In the first path the ./ and the doubled slash go and
  // sub/.. cancels out, which leaves tests/test_a.py. The second path stays absolute and loses its
  // trailing slash. The keys comment and note have no effect.
  read = parse_baseline_text(
      R"({"version": 1, "comment": "kept by hand", "entries": [)"
      R"({"path": "./tests//sub/../test_a.py", "code": "QV001", "message": "m", "count": 1},)"
      R"({"path": "/abs/test_b.py/", "code": "QV002", "message": "m", "count": 4, "note": 1}]})");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->entries,
            (Entries{{"tests/test_a.py", "QV001", "m", 1}, {"/abs/test_b.py", "QV002", "m", 4}}));
}

// One row of the table: a text to parse and the complete error expected for it. The text is a
// std::string so that it can hold NUL bytes.
struct Malformed {
  std::string text;
  std::string error;
};

class MalformedBaseline : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedBaseline, IsRejectedWithItsCause) {
  const Result<Baseline> parsed = parse_baseline_text(GetParam().text);
  ASSERT_FALSE(parsed);
  // The whole error is compared, so entry numbers, lines and columns are pinned down too.
  EXPECT_EQ(parsed.error().text(), GetParam().error);
}

// Wraps entries in a version 1 document by pasting adjacent literals, so the argument must itself
// be a string literal. The text before it is 27 characters long, hence the argument starts at
// column 28: with "tru" the letters fill columns 28 to 30 and the parser gives up at the ] in
// column 31.
#define ENTRY(fields) R"({"version": 1, "entries": [)" fields "]}"
// A valid entry for texts built at run time. It is a pointer and not a literal, so ENTRY cannot
// paste it.
constexpr const char* kGood = R"({"path": "a.py", "code": "QV001", "message": "m", "count": 1})";

// The rows run from text that is not JSON, through wrong top-level shapes, to bad entries. Texts
// with a NUL byte state their length, 32 and 34, because a std::string made from a bare literal
// would stop at the NUL. An empty entry object is reported for its path, so that key is checked
// before the others. An integer count too long for its type is still JSON and fails as a count,
// while 1e400 fails as a number. The byte 0xff sits in an ordinary literal between two raw ones,
// since raw strings do not process escapes.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MalformedBaseline,
    ::testing::Values(
        Malformed{"",
                  "not JSON: parse error at line 1, column 1: syntax error while parsing "
                  "value - unexpected end of input; expected '[', '{', or a literal"},
        Malformed{R"({"version": 1, "entries": [)",
                  "not JSON: parse error at line 1, column 28: syntax error while parsing value - "
                  "unexpected end of input; expected '[', '{', or a literal"},
        Malformed{"a.py:1:1: QV001",
                  "not JSON: parse error at line 1, column 1: syntax error "
                  "while parsing value - invalid literal; last read: 'a'"},
        Malformed{"[]", "expected an object with \"version\" and \"entries\""},
        // Values of keys that are not read are checked all the same.
        Malformed{R"({"version": 1, "note": [[[}}}, "entries": []})",
                  "not JSON: parse error at line 1, column 27: syntax error while parsing value - "
                  "unexpected '}'; expected '[', '{', or a literal"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "m", "count": 1, "x": [})"),
                  "not JSON: parse error at line 1, column 96: syntax error while parsing value - "
                  "unexpected '}'; expected '[', '{', or a literal"},
        Malformed{"\xEF\xBB\xBF{\"version\": 1, \"entries\": []}",
                  "not JSON: parse error at line 1, column 1: a byte-order mark is not JSON"},
        Malformed{std::string("{\"version\": 1,\n \"entries\": []}\n\0", 32),
                  "not JSON: parse error at line 3, column 1: a NUL byte is not JSON"},
        Malformed{std::string("{\"version\": 1,\n \"entries\": [\"a\0\"]}", 34),
                  "not JSON: parse error at line 2, column 16: a NUL byte is not JSON"},
        Malformed{R"({"entries": []})", "\"version\" must be an integer"},
        Malformed{R"({"version": "1", "entries": []})", "\"version\" must be an integer"},
        Malformed{R"({"version": 1.0, "entries": []})", "\"version\" must be an integer"},
        Malformed{R"({"version": 3, "entries": []})",
                  "unsupported version 3 (this quorvel reads versions 1 and 2)"},
        Malformed{R"({"version": 0, "entries": []})",
                  "unsupported version 0 (this quorvel reads versions 1 and 2)"},
        Malformed{R"({"version": 1})", "\"entries\" must be an array"},
        Malformed{R"({"version": 1, "entries": {}})", "\"entries\" must be an array"},
        Malformed{ENTRY("3"), "entry 1: expected an object"},
        Malformed{ENTRY(R"({"code": "QV001", "message": "m", "count": 1})"),
                  "entry 1: \"path\" must be a non-empty string"},
        Malformed{ENTRY(R"({"path": 7, "code": "QV001", "message": "m", "count": 1})"),
                  "entry 1: \"path\" must be a non-empty string"},
        Malformed{ENTRY(R"({"path": "a.py", "message": "m", "count": 1})"),
                  "entry 1: \"code\" must be a non-empty string"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "", "count": 1})"),
                  "entry 1: \"message\" must be a non-empty string"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "m"})"),
                  "entry 1: \"count\" must be a positive integer"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "m", "count": 0})"),
                  "entry 1: \"count\" must be a positive integer"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "m", "count": -1})"),
                  "entry 1: \"count\" must be a positive integer"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "m", "count": 1.5})"),
                  "entry 1: \"count\" must be a positive integer"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "m", "count": "2"})"),
                  "entry 1: \"count\" must be a positive integer"},
        Malformed{ENTRY(R"({"path": "tests/..", "code": "QV001", "message": "m", "count": 1})"),
                  "entry 1: \"path\" tests/.. names no file"},
        Malformed{ENTRY(R"({"path": "/", "code": "QV001", "message": "m", "count": 1})"),
                  "entry 1: \"path\" / names no file"},
        Malformed{ENTRY("{}"), "entry 1: \"path\" must be a non-empty string"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "m", "count": 1}, [])"),
                  "entry 2: expected an object"},
        Malformed{R"({"version": 18446744073709551615, "entries": []})",
                  "unsupported version 18446744073709551615 (this quorvel reads versions 1 and 2)"},
        Malformed{R"({"version": 1, "entries": []} x)",
                  "not JSON: parse error at line 1, column 31: syntax error while parsing value - "
                  "invalid literal; last read: '\"entries\": []} x'; expected end of input"},
        Malformed{ENTRY("tru"),
                  "not JSON: parse error at line 1, column 31: syntax error while parsing value - "
                  "invalid literal; last read: '\"entries\": [tru]'"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "m", "count": 1} 3)"),
                  "not JSON: parse error at line 1, column 90: syntax error while parsing array - "
                  "unexpected number literal; expected ']'"},
        Malformed{ENTRY(R"({"path": "a)"
                        "\xff"
                        R"(.py", "code": "QV001", "message": "m", "count": 1})"),
                  "not JSON: parse error at line 1, column 39: syntax error while parsing value - "
                  "invalid string: ill-formed UTF-8 byte; last read: '\"a\xFF'"},
        Malformed{ENTRY(R"({"path": "a%4.py", "path_escaped": true, "code": "QV001", )"
                        R"("message": "m", "count": 1})"),
                  "entry 1: \"path\" a%4.py holds a \"%\" not followed by two hex digits"},
        Malformed{ENTRY(R"({"path": "a%4", "path_escaped": true, "code": "QV001", )"
                        R"("message": "m", "count": 1})"),
                  "entry 1: \"path\" a%4 holds a \"%\" not followed by two hex digits"},
        Malformed{ENTRY(R"({"path": "a.py", "path_escaped": 1, "code": "QV001", )"
                        R"("message": "m", "count": 1})"),
                  "entry 1: \"path_escaped\" must be true or false"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "m", "count": 1e400})"),
                  "not JSON: number overflow parsing '1e400'"},
        Malformed{ENTRY(R"({"path": "a.py", "code": "QV001", "message": "m", "count": 1)"
                        R"(99999999999999999999})"),
                  "entry 1: \"count\" must be a positive integer"}));

TEST(ParseBaseline, StepsOverDeepValuesOfKeysItDoesNotRead) {
  // Nesting this deep would be likely to exhaust the stack of a reader that recursed once per
  // level, so the unread value has to be passed over in some other way.
  const std::size_t depth = 100000;
  // The brackets balance, so the text is valid JSON and parsing has to reach the entries that
  // follow note.
  const std::string text = R"({"version": 1, "note": )" + std::string(depth, '[') +
                           std::string(depth, ']') + R"(, "entries": [)" + kGood + "]}";
  const Result<Baseline> parsed = parse_baseline_text(text);
  ASSERT_TRUE(parsed) << parsed.error().text();
  EXPECT_EQ(parsed->entries, (Entries{{"a.py", "QV001", "m", 1}}));
}

TEST(ParseBaseline, NamesTheFirstBadEntryByItsPosition) {
  // Two copies of the same good entry come first, which puts the count of 0 in entry 3, counted
  // from 1. The repeated entry draws no error, or entry 2 would be named instead.
  const std::string text = std::string(R"({"version": 1, "entries": [)") + kGood + ", " + kGood +
                           R"(, {"path": "a.py", "code": "QV001", "message": "m", "count": 0}]})";
  const Result<Baseline> parsed = parse_baseline_text(text);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().text(), "entry 3: \"count\" must be a positive integer");
}

TEST(ReadBaseline, NamesTheFileInItsErrorsAndResolvesItsDirectory) {
  const TempTree tree;
  // Lets the relative names below be found in the tree, so the expected errors need not contain
  // the path of the tree.
  const ScopedCurrentDirectory cwd(tree.root());
  tree.write("sub/quorvel-baseline.json", R"({"version": 1, "entries": []})");
  tree.write("sub/bad.json", R"({"version": 3, "entries": []})");
  tree.make_directory("dir.json");
  // Sparse, one byte over the limit, and larger than the parser reads.
  tree.write("over.json");
  // The smallest size that has to be refused.
  std::filesystem::resize_file(tree.path("over.json"), kMaxBaselineSize + 1);
  tree.write("huge.json");
  // 5 shifted left by 30 is 5368709120, more than 32 bits can hold. The uintmax_t operand keeps
  // the shift from overflowing an int.
  std::filesystem::resize_file(tree.path("huge.json"), std::uintmax_t{5} << 30);

  // The roundabout name shows that dir is resolved and not just cut from the argument: the
  // expected value is the canonical path of sub, absolute and free of links.
  const Result<Baseline> read = read_baseline("sub/../sub/quorvel-baseline.json");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->dir, std::filesystem::canonical(tree.path("sub")));

  // Each error starts with the name as it was passed, followed by the cause. The two oversized
  // files hold only zero bytes and would not parse as JSON either, so their message shows that
  // size is judged before content.
  const std::pair<const char*, const char*> failures[] = {
      {"missing.json", "missing.json: No such file or directory"},
      {"dir.json", "dir.json: Is a directory"},
      {"over.json", "over.json: File too large"},
      {"huge.json", "huge.json: File too large"},
      {"sub/bad.json", "sub/bad.json: unsupported version 3 (this quorvel reads versions 1 and 2)"},
  };
  // A file that is read without error ends the whole test, while a wrong message lets the
  // remaining files run.
  for (const auto& [file, error] : failures) {
    const Result<Baseline> failed = read_baseline(file);
    ASSERT_FALSE(failed) << file;
    EXPECT_EQ(failed.error().text(), error);
  }
}

}  // namespace
}  // namespace quorvel

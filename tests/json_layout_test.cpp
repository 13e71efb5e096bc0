/*
 * Pins the exact bytes of the JSON writer: two-space indentation, escaping and the final newline.
 * pretty_json writes a whole document, while append_pretty_json adds one element to text the
 * caller has begun, and the last test holds the two to the same layout.
 */
#include "text/json_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TEST(PrettyJson, NestedContainersAndEmptyOnes) {
  // Keys must come out in insertion order, so "zeta" stays ahead of "alpha". 4294967295 is the
  // largest 32-bit unsigned value and would turn negative if narrowed to a signed 32-bit integer.
  JsonDocument document = {
      {"zeta", 1},
      {"alpha", JsonDocument::array({2, JsonDocument::object({{"k", "v"}})})},
      {"none", JsonDocument::array()},
      {"nothing", JsonDocument::object()},
      {"big", 4294967295u},
  };
  EXPECT_EQ(pretty_json(document),
            "{\n"
            "  \"zeta\": 1,\n"
            "  \"alpha\": [\n"
            "    2,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  \"none\": [],\n"
            "  \"nothing\": {},\n"
            "  \"big\": 4294967295\n"
            "}\n");
}

TEST(PrettyJson, EmptyDocuments) {
  EXPECT_EQ(pretty_json(JsonDocument::array()), "[]\n");
  EXPECT_EQ(pretty_json(JsonDocument::object()), "{}\n");
}

TEST(PrettyJson, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string written;
  };
  // The explicit length 3 keeps the leading NUL, where a plain literal would give an empty string.
  // The invalid byte FF must become U+FFFD, written as EF BF BD.
  const Case cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a/b", R"("a/b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x1b[0m", R"("\u001b[0m")"},
      {"\x7f", "\"\x7f\""},
      {"a \xE2\x80\x94 b \xC3\xA9", "\"a \xE2\x80\x94 b \xC3\xA9\""},
      {"\xF0\x9F\x90\x8D", "\"\xF0\x9F\x90\x8D\""},
      {"bad \xFF end", "\"bad \xEF\xBF\xBD end\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pretty_json(JsonDocument(c.text)), c.written + "\n") << c.text;
  }
}

// An element written on its own at its depth reads exactly as inside the whole document.
TEST(AppendPrettyJson, LaysAnElementOutAsTheWholeDocumentWould) {
  const JsonDocument element = {
      {"text", "two\nlines"},
      {"list", JsonDocument::array({1, JsonDocument::object(), JsonDocument::array({"x"})})},
      {"empty", JsonDocument::array()},
  };
  const JsonDocument whole = {{"outer", JsonDocument::array({element, element})}};
  std::string text = "{\n  \"outer\": [\n";
  // Depth 2 counts the enclosing object and array, so the element's braces sit four spaces in. The
  // call writes that first indent itself but no line end, which leaves the comma and newline to
  // the caller.
  append_pretty_json(text, element, 2);
  text += ",\n";
  append_pretty_json(text, element, 2);
  text += "\n  ]\n}\n";
  EXPECT_EQ(text, pretty_json(whole));
}

}  // namespace
}  // namespace quorvel

/*
 * Wraps Python statements with backslashes and checks that the rules still report what they report
 * without the wrapping. A table of short snippets states the findings expected for chosen wraps. A
 * broader sweep takes fixtures and document examples, passes each text through rewrap, runs each
 * registered rule on both forms and maps the wrapped form's lines back before comparing. Columns
 * are compared unmapped, so rewrap must leave each token at its column and record a source line
 * for each line it writes.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "rules/registry.h"
#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::messages_of;

// A backslash continuation is layout: wrapping a statement with one never changes a finding.
struct Case {
  std::string_view name;
  std::string_view code;
  std::string_view source;
  // Findings as "line:column CODE"; an empty list means the rule must stay silent.
  std::vector<std::string> expected;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class LineContinuation : public ::testing::TestWithParam<Case> {};

TEST_P(LineContinuation, IsNotAChildThatDecidesARule) {
  const Rule* rule = rule_by_code(GetParam().code);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(testing::findings_of(*rule, GetParam().source), GetParam().expected)
      << GetParam().source;
}

// Lines and columns count from 1 in the snippet as written, wraps included. In the last case the
// third line opens with a four-character literal; a space, the two-character operator and a space
// follow, so the second literal stands at column 9.
const Case kCases[] = {
    {"WrappedBareAssertCountsAsBare",
     "QV004",
     "def test_x():\n"
     "    assert a == 1\n"
     "    assert b == 2\n"
     "    assert c == 3\n"
     "    assert d == 4\n"
     "    assert \\\n"
     "        e\n",
     {"2:5 QV004"}},
    {"SingleLineBareAssertCountsAsBare",
     "QV004",
     "def test_x():\n"
     "    assert a == 1\n"
     "    assert b == 2\n"
     "    assert c == 3\n"
     "    assert d == 4\n"
     "    assert e\n",
     {"2:5 QV004"}},
    {"WrappedMembershipIsAboutTheContainer",
     "QV004",
     "def test_x():\n"
     "    assert \"a\" in report\n"
     "    assert \"b\" in \\\n"
     "        report\n"
     "    assert \"c\" in report\n"
     "    assert \"d\" in report\n"
     "    assert \"e\" in report\n",
     {}},
    {"WrappedMembershipAboutAnotherContainer",
     "QV004",
     "def test_x():\n"
     "    assert \"a\" in report\n"
     "    assert \"b\" in \\\n"
     "        summary\n"
     "    assert \"c\" in report\n"
     "    assert \"d\" in report\n"
     "    assert \"e\" in report\n",
     {"2:5 QV004"}},
    {"WrappedMembershipAssertIsExempt",
     "QV005",
     "def test_x():\n"
     "    assert \"/login\" in \\\n"
     "page\n",
     {}},
    {"WrappedMembershipInInlineListIsReported",
     "QV005",
     "def test_x():\n"
     "    assert \"/login\" in \\\n"
     "[a]\n",
     {"2:12 QV005"}},
    {"EqualityWrappedBeforeOperatorIsExempt",
     "QV005",
     "def test_x():\n"
     "    assert url() \\\n"
     "== \"/login\"\n",
     {}},
    {"EqualityWrappedAfterAssertIsExempt",
     "QV005",
     "def test_x():\n"
     "    assert \\\n"
     "url() == \"/login\"\n",
     {}},
    {"AssertMessageWrappedAfterAssertIsExempt",
     "QV005",
     "def test_x():\n"
     "    assert \\\n"
     "ok, \"/login\"\n",
     {}},
    {"WrappedLiteralEqualityIsReported",
     "QV005",
     "def test_x():\n"
     "    assert \\\n"
     "\"/a\" == \"/login\"\n",
     {"3:1 QV005", "3:9 QV005"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineContinuation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `source` rewrapped: at every space between two tokens outside strings and comments, where
// the next token is not a string (no continuation node is made there), a backslash ends the
// line and the rest of it goes on the next line at the column it had, so that every token
// keeps its column. `original_line[n]` is the line of `source` that line n + 1 comes from.
struct Rewrapped {
  std::string source;
  std::vector<std::size_t> original_line;
};

// Looks for a quote after at most three prefix letters. For rb"x" it steps over r and b and finds
// one; for bar it stops at a, so a name that begins with prefix letters is not taken for a string.
bool starts_string(std::string_view rest) {
  std::size_t prefix = 0;
  while (prefix < rest.size() && prefix < 3 &&
         std::string_view("rRbBfFuU").find(rest[prefix]) != std::string_view::npos) {
    ++prefix;
  }
  return prefix < rest.size() && (rest[prefix] == '"' || rest[prefix] == '\'');
}

// Copies each line in pieces, cut at the first space of a gap. "    assert a == 1" has gaps at
// offsets 10, 12 and 15, so it becomes four lines whose tokens still start at offsets 4, 11, 13
// and 16, and original_line receives the same line number four times.
Rewrapped rewrap(std::string_view source) {
  Rewrapped out;
  std::istringstream lines{std::string(source)};
  bool in_long_string = false;
  std::size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    // Lines that open, close or lie within a triple-quoted string are left alone.
    const bool long_quotes =
        line.find("\"\"\"") != std::string::npos || line.find("'''") != std::string::npos;
    // Settled before in_long_string changes below, so long_quotes is needed here to keep the line
    // that opens a long string whole.
    const bool keep = in_long_string || long_quotes || line.ends_with("\\");
    if (long_quotes) {
      const std::size_t count = [&] {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = line.find("\"\"\"", at)) != std::string::npos; at += 3) ++n;
        for (std::size_t at = 0; (at = line.find("'''", at)) != std::string::npos; at += 3) ++n;
        return n;
      }();
      // An odd count changes the state: a lone opening mark enters a long string, while a
      // docstring opened and closed on one line counts two and leaves it.
      if (count % 2 == 1) in_long_string = !in_long_string;
    }
    std::size_t from = 0;
    char quote = 0;
    const std::size_t indent = line.find_first_not_of(' ');
    for (std::size_t i = 0; !keep && indent != std::string::npos && i < line.size(); ++i) {
      const char c = line[i];
      if (quote) {
        if (c == '\\') {
          // Steps over the escaped character, so an escaped quote does not end the string.
          ++i;
        } else if (c == quote) {
          quote = 0;
        }
        continue;
      }
      if (c == '#') break;
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      // The indentation test comes first, so i is above 0 when line[i - 1] is read. Later spaces
      // of a gap are passed over, which cuts a gap once at most.
      if (c != ' ' || i <= indent || line[i - 1] == ' ') continue;
      const std::size_t next = line.find_first_not_of(' ', i);
      if (next == std::string::npos || line[next] == '#' || starts_string(line.substr(next))) {
        continue;
      }
      out.source += line.substr(from, i - from) + " \\\n";
      out.original_line.push_back(number);
      out.source += std::string(next, ' ');
      from = next;
      // The loop's increment then lands on the token itself.
      i = next - 1;
    }
    out.source += line.substr(from) + "\n";
    out.original_line.push_back(number);
  }
  return out;
}

// The findings with their lines taken back to the lines of the unwrapped source.
std::vector<std::string> unwrapped(const std::vector<std::string>& findings,
                                   const Rewrapped& rewrapped) {
  std::vector<std::string> mapped;
  for (const std::string& finding : findings) {
    const std::size_t colon = finding.find(':');
    const std::size_t line = std::stoul(finding.substr(0, colon));
    // Findings count lines from 1, original_line from 0. With {1, 1, 1, 1, 2}, "5:1" reads entry 4
    // and becomes "2:1"; the text from the colon on is kept.
    mapped.push_back(std::to_string(rewrapped.original_line.at(line - 1)) + finding.substr(colon));
  }
  return mapped;
}

struct Source {
  std::string name;
  std::string text;
};

std::ostream& operator<<(std::ostream& out, const Source& s) { return out << s.name; }

// The rule fixtures and the Python examples of every rule document.
std::vector<Source> rule_sources() {
  std::vector<Source> sources;
  for (const char* fixture :
       {"qv002_sleep_in_test.py", "qv003_no_assertion.py", "qv004_assertion_roulette.py",
        "qv006_patch_stack.py", "qv007_empty_test.py", "qv008_context_patch_stack.py"}) {
    sources.push_back({fixture, testing::read_fixture(fixture)});
  }
  for (const Rule* rule : rule_registry()) {
    std::string all;
    for (const testing::CodeBlock& block : testing::code_blocks(rule->docs())) {
      if (block.language == "python") all += block.code + "\n\n";
    }
    sources.push_back({std::string(rule->code()) + " document", all});
  }
  return sources;
}

class Rewrapping : public ::testing::TestWithParam<Source> {};

TEST_P(Rewrapping, ChangesNoFindingOfAnyRule) {
  const std::string source = testing::without_directives(GetParam().text);
  // Each cut adds an entry to original_line without raising its last value, so size minus last
  // value is the number of cuts, and at least five are required.
  const Rewrapped rewrapped = rewrap(source);
  // A guard that wraps nothing guards nothing.
  ASSERT_GE(rewrapped.original_line.size(), rewrapped.original_line.back() + 5);
  std::size_t findings = 0;
  for (const Rule* rule : rule_registry()) {
    const std::vector<std::string> expected = messages_of(*rule, source);
    findings += expected.size();
    EXPECT_EQ(unwrapped(messages_of(*rule, rewrapped.source), rewrapped), expected)
        << rule->code() << " over\n"
        << rewrapped.source;
  }
  // Two empty lists compare equal, so some rule has to report something for the comparisons above
  // to show anything.
  EXPECT_GT(findings, 0u);
}

INSTANTIATE_TEST_SUITE_P(RuleSources, Rewrapping, ::testing::ValuesIn(rule_sources()),
                         [](const auto& info) {
                           std::string name;
                           for (const char c : info.param.name) {
                             // gtest names take no dots or spaces: "QV004 document" becomes
                             // QV004document.
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace quorvel

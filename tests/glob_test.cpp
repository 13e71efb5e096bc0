/*
 * Checks how glob patterns are compiled and matched against whole paths. Most tests are tables of
 * pattern, path and expected answer that go through compile_glob and then glob_matches;
 * compile_glob_set and matches_any do the same for several patterns at once. Compiling can fail,
 * so a result is checked before it is matched, and the error texts are compared word for word. The
 * remaining tests cover the second syntax, the limits on brace expansion, and the escaping of
 * plain text into a pattern.
 */
#include "text/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

struct GlobCase {
  std::string pattern;
  std::string path;
  bool matches;
};

TEST(Glob, MatchesWholePathInTheConfigurationDialect) {
  // In a class, ] is literal when it comes first and - when it comes last. Braces nest and may
  // hold an empty choice: x{,y} matches x, while a{b,{c,d}e} accepts ab and ade but not ae. A name
  // between slashes must be a whole component, so bc does not match b/c.
  const GlobCase cases[] = {
      {"**/test_*.py", "test_a.py", true},
      {"**/test_*.py", "tests/unit/test_a.py", true},
      {"**/test_*.py", "tests/test_a.pyc", false},
      {"**/test_*.py", "mytest_a.py", false},
      {"tests/**/*.py", "tests/a.py", true},
      {"tests/**/*.py", "tests/x/y/a.py", true},
      {"tests/**/*.py", "other/tests/a.py", false},
      {"tests/**/*.py", "testsx/a.py", false},
      {"**/fixtures/**", "fixtures/a.py", true},
      {"**/fixtures/**", "tests/fixtures/deep/a.py", true},
      {"**/fixtures/**", "tests/fixtures", false},
      {"**/fixtures/**", "tests/myfixtures/a.py", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "ab", false},
      {"a/**", "a/b/c", true},
      {"a/**", "a", false},
      {"**", "any/depth/at/all", true},
      {"a**b", "a/x/b", true},
      {"*.py", "a/b.py", true},
      {"a?c", "a/c", true},
      {"?.py", "\xC3\xA9.py", true},
      {"?.py", "\xFF.py", true},
      {"*.py", "\xFF\xFE.py", true},
      {"Test_*.py", "test_a.py", false},
      {"tests", "tests/a.py", false},
      {"[ab].py", "a.py", true},
      {"[!ab].py", "a.py", false},
      {"[^ab].py", "c.py", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[\\]]", "]", true},
      {"{foo,bar}.py", "bar.py", true},
      {"{foo,bar}.py", "baz.py", false},
      {"a{b,{c,d}e}", "ade", true},
      {"a{b,{c,d}e}", "ab", true},
      {"a{b,{c,d}e}", "ae", false},
      {"x{,y}", "x", true},
      {"{**/,}conftest.py", "a/conftest.py", true},
      {"\\*.py", "*.py", true},
      {"\\*.py", "a.py", false},
      {"a,b", "a,b", true},
      {"a/**/bc/**/d", "a/bc/d", true},
      {"a/**/bc/**/d", "a/b/c/d", false},
      {"**/caf\xC3\xA9/*.py", "x/caf\xC3\xA9/a.py", true},
      {"**/caf\xC3\xA9/*.py", "x/cafe/a.py", false},
  };
  for (const GlobCase& c : cases) {
    const Result<Glob> glob = compile_glob(c.pattern);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error().text();
    EXPECT_EQ(glob_matches(*glob, c.path), c.matches) << c.pattern << " against " << c.path;
  }
}

TEST(Glob, IgnoreSyntaxKeepsStarsInsideOneComponentAndBracesLiteral) {
  const GlobSyntax syntax{.star_crosses_separator = false, .braces = false};
  // A class cannot match a separator either, even when it lists one, as a[/]c shows. Only ** still
  // crosses directories.
  const GlobCase cases[] = {
      {"*.py", "a/b.py", false}, {"*.py", "b.py", true},   {"a?c", "a/c", false},
      {"a[/]c", "a/c", false},   {"a/**", "a/b/c", true},  {"**/b", "a/x/b", true},
      {"{a,b}", "a", false},     {"{a,b}", "{a,b}", true},
  };
  for (const GlobCase& c : cases) {
    const Result<Glob> glob = compile_glob(c.pattern, syntax);
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob_matches(*glob, c.path), c.matches) << c.pattern << " against " << c.path;
  }
}

TEST(Glob, MalformedPatternsNameTheProblem) {
  const std::pair<std::string, std::string> cases[] = {
      {"[tests", "invalid glob [tests: unclosed character class"},
      {"[z-a]", "invalid glob [z-a]: invalid range z-a"},
      {"a\\", "invalid glob a\\: dangling backslash at the end of the pattern"},
      {"{a,b", "invalid glob {a,b: unclosed '{'"},
      {"a}", "invalid glob a}: unmatched '}' (write \\} for a literal brace)"},
  };
  for (const auto& [pattern, message] : cases) {
    // A valid pattern goes first, so the message must name the one in the set that is broken.
    const Result<GlobSet> set = compile_glob_set({"**/*.py", pattern});
    ASSERT_FALSE(set) << pattern;
    EXPECT_EQ(set.error().text(), message);
  }
}

TEST(Glob, BraceExpansionIsBounded) {
  std::string pattern;
  // Thirteen pairs give 2^13 = 8192 alternatives, twice the limit.
  for (int i = 0; i < 13; ++i) pattern += "{a,b}";
  const Result<Glob> glob = compile_glob(pattern);
  ASSERT_FALSE(glob);
  EXPECT_EQ(glob.error().text(), "braces expand to more than 4096 alternatives");
}

// The steps that braces copy into every alternative count as they are written, so a pattern
// whose expansion outgrows the budget is refused before it is built.
TEST(Glob, BraceExpansionIsBoundedInSizeWhileExpanding) {
  std::string twelve_pairs;
  // Twelve pairs give 2^12 = 4096 alternatives, exactly the number allowed, so the cases below
  // fail on size and not on count.
  for (int i = 0; i < 12; ++i) twelve_pairs += "{a,b}";
  std::string nested;
  // These braces are never closed, yet the expected error is the step limit: expansion gives up
  // before it reaches the end of the pattern.
  for (int i = 0; i < 40; ++i) nested += twelve_pairs + "{";
  const std::string cases[] = {
      twelve_pairs + std::string(600, 'x'),
      twelve_pairs + "{" + std::string(600, 'y') + "}",
      nested,
  };
  for (const std::string& pattern : cases) {
    const Result<Glob> glob = compile_glob(pattern);
    ASSERT_FALSE(glob) << pattern.size();
    // The limit grows with the pattern: the first case is 60 + 600 = 660 characters long, so it is
    // 2097152 + 660 = 2097812 steps.
    EXPECT_EQ(glob.error().text(), "braces expand to more than " +
                                       std::to_string(pattern.size() + (1 << 21)) + " steps");
  }
  // At one step a character, 4096 alternatives of 12 + 400 characters make 1687552 steps, which
  // fits; with 600 characters they would make 2506752, which does not.
  const Result<Glob> wide = compile_glob(twelve_pairs + std::string(400, 'x'));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->alternatives.size(), 4096u);
  EXPECT_TRUE(glob_matches(*wide, "abababababab" + std::string(400, 'x')));
}

// A literal pattern matches its text and nothing its characters would match as wildcards.
TEST(Glob, LiteralMatchesOnlyItsText) {
  // Here the first field is plain text, not a pattern. Each wildcard text comes twice: with
  // itself, and with a path it would match if its special characters kept their meaning.
  const GlobCase cases[] = {
      {"a*b", "a*b", true},
      {"a*b", "axb", false},
      {"x[1]", "x[1]", true},
      {"x[1]", "x1", false},
      {"q?", "q?", true},
      {"q?", "qq", false},
      {"{a,b}", "{a,b}", true},
      {"{a,b}", "a", false},
      {"back\\u", "back\\u", true},
      {"back\\u", "backu", false},
      {"plain/dir", "plain/dir", true},
  };
  for (const GlobCase& c : cases) {
    const Result<Glob> glob = compile_glob(glob_literal(c.pattern));
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob_matches(*glob, c.path), c.matches) << c.pattern << " vs " << c.path;
  }
}

TEST(Glob, SetMatchesWhenAnyPatternDoes) {
  const Result<GlobSet> set = compile_glob_set({"**/test_*.py", "**/conftest.py"});
  ASSERT_TRUE(set);
  EXPECT_TRUE(matches_any(*set, "pkg/conftest.py"));
  EXPECT_FALSE(matches_any(*set, "pkg/helpers.py"));
  // An empty set is valid and matches nothing.
  const Result<GlobSet> empty = compile_glob_set({});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(matches_any(*empty, "test_a.py"));
}

}  // namespace
}  // namespace quorvel

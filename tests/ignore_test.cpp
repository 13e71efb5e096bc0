/*
 * Checks the verdict that ignore rules give for one path at a time. Rule text goes through
 * parse_ignore_rules and the result straight into match_ignore, so table rows share no state and
 * their order does not matter.
 */
#include "discovery/ignore.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

struct IgnoreCase {
  std::string text;
  std::string path;
  // Passed apart from the path, which has no trailing slash: "build/" ignores "build" when this is
  // true and gives None when it is false.
  bool is_directory;
  IgnoreMatch expected;
};

TEST(Ignore, FollowsGitignoreSemantics) {
  using enum IgnoreMatch;
  // The last matching line decides: "*.log" then "!keep.log" whitelists keep.log, while the
  // reverse order ignores it. An unclosed "[" matches nothing, not even itself, and leaves the
  // next line working.
  const IgnoreCase cases[] = {
      {"", "a.log", false, None},
      {"*.log", "a.log", false, Ignore},
      {"*.log", "deep/dir/a.log", false, Ignore},
      {"*.log\n!keep.log", "keep.log", false, Whitelist},
      {"!keep.log\n*.log", "keep.log", false, Ignore},
      {"build/", "build", true, Ignore},
      {"build/", "build", false, None},
      {"build/", "src/build", true, Ignore},
      {"/build", "build", true, Ignore},
      {"/build", "src/build", true, None},
      {"doc/frotz", "doc/frotz", true, Ignore},
      {"doc/frotz", "a/doc/frotz", true, None},
      {"foo/*", "foo/bar", false, Ignore},
      {"foo/*", "foo/bar/baz", false, None},
      {"**/foo", "a/b/foo", false, Ignore},
      {"a/**/b", "a/x/y/b", false, Ignore},
      {"abc/**", "abc/x/y", false, Ignore},
      {"# comment", "# comment", false, None},
      {"\\#file", "#file", false, Ignore},
      {"\\!important", "!important", false, Ignore},
      {"trailing   ", "trailing", false, Ignore},
      {"space\\ ", "space ", false, Ignore},
      {"{a,b}", "a", false, None},
      {"{a,b}", "{a,b}", false, Ignore},
      {"a.txt\r\n", "a.txt", false, Ignore},
      {"\xEF\xBB\xBF"
       "a.txt",
       "a.txt", false, Ignore},
      {"[\nb", "b", false, Ignore},
      {"[\nb", "[", false, None},
      {"!", "!", false, None},
      {"Build/", "build", true, None},
  };
  for (const IgnoreCase& c : cases) {
    EXPECT_EQ(match_ignore(parse_ignore_rules(c.text), c.path, c.is_directory), c.expected)
        << "rules " << c.text << " on " << c.path;
  }
}

}  // namespace
}  // namespace quorvel

#include "base/file_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

struct UpwardCase {
  std::string start;
  std::vector<std::string> visited;
};

// The directories tried, nearest first, when nothing is found and nothing stops the walk.
TEST(FindUpward, TriesEachLexicalParentDownToTheTop) {
  const UpwardCase cases[] = {
      {"/srv/app/tests", {"/srv/app/tests", "/srv/app", "/srv", "/"}},
      {"a//b/./c/", {"a/b/c", "a/b", "a", ""}},
      {"./tests", {"./tests", ".", ""}},
      {"a/../b", {"a/../b", "a/..", "a", ""}},
      {"", {""}},
      {"/", {"/"}},
  };
  for (const UpwardCase& c : cases) {
    std::vector<std::string> visited;
    const auto never = [](const std::filesystem::path&) { return false; };
    const auto note = [&](const std::filesystem::path& dir) {
      visited.push_back(dir.string());
      return false;
    };
    EXPECT_FALSE(find_upward(c.start, never, note)) << c.start;
    EXPECT_EQ(visited, c.visited) << c.start;
  }
}

TEST(FindUpward, ReturnsTheNearestFindAndTriesTheStoppingDirectoryFirst) {
  const auto named = [](std::string name) {
    return [name](const std::filesystem::path& dir) { return dir.filename() == name; };
  };
  const auto never = [](const std::filesystem::path&) { return false; };
  EXPECT_EQ(find_upward("/r/a/b/a/c", never, named("a")), std::filesystem::path("/r/a/b/a"));
  // The stopping directory is tried before the walk ends there.
  EXPECT_EQ(find_upward("/r/a/b", named("a"), named("a")), std::filesystem::path("/r/a"));
  EXPECT_FALSE(find_upward("/r/a/b", named("b"), named("r")));
}

}  // namespace
}  // namespace quorvel

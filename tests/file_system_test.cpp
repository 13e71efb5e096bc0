/*
 * Checks the upward directory search and the real file system's answers about paths. The search
 * tests pass find_upward two predicates, one that stops the walk and one that accepts a directory,
 * and need no files because the parents are taken from the path's text. The file system tests
 * build a temporary tree with files, links and a pipe, then compare kinds and errno values.
 * Failures come back as values in a SystemResult, so each test checks for success before it reads
 * the status or the error.
 */
#include "base/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_tree.h"

namespace quorvel {
namespace {

struct UpwardCase {
  std::string start;
  std::vector<std::string> visited;
};

// The directories tried, nearest first, when nothing is found and nothing stops the walk.
TEST(FindUpward, TriesEachLexicalParentDownToTheTop) {
  // Doubled slashes, inner dots and a trailing slash vanish, but a leading ./ stays and .. is not
  // resolved: a/../b climbs to a/.. and then to a. Relative starts end with the empty path,
  // absolute ones with the root.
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
    // Records each directory and refuses it, which forces the walk to run to its end.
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
    // The name is captured by value because the returned predicate outlives the parameter.
    return [name](const std::filesystem::path& dir) { return dir.filename() == name; };
  };
  const auto never = [](const std::filesystem::path&) { return false; };
  // Both /r/a/b/a and /r/a would be accepted; the walk from c meets the deeper one first.
  EXPECT_EQ(find_upward("/r/a/b/a/c", never, named("a")), std::filesystem::path("/r/a/b/a"));
  // The stopping directory is tried before the walk ends there.
  EXPECT_EQ(find_upward("/r/a/b", named("a"), named("a")), std::filesystem::path("/r/a"));
  // The walk stops at its starting directory b, so r is never tried even though it would match.
  EXPECT_FALSE(find_upward("/r/a/b", named("b"), named("r")));
}

// What the operating system's file system says of each kind of entry, with symbolic links
// followed and not, and of paths with nothing, or no directory, at them.
TEST(RealFileSystem, StatusTellsTheKindOrWhyThereIsNone) {
  const testing::TempTree tree;
  // Seven bytes, which the size check at the end relies on.
  tree.write("dir/file.py", "1234567");
  tree.symlink(tree.path("dir/file.py").string(), "to_file");
  tree.symlink(tree.path("dir").string(), "to_dir");
  tree.symlink(tree.path("missing").string(), "dangling");
  ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    Links links;
    std::optional<FileKind> kind;  // none when the look fails
    int error = 0;                 // the errno when it fails
  };
  // With NoFollow a link is Other whatever it leads to, even nothing; with Follow the dangling one
  // fails with ENOENT. The last path goes through a regular file as if it were a directory, which
  // gives ENOTDIR instead.
  const Case cases[] = {
      {"dir/file.py", Links::Follow, FileKind::Regular},
      {"dir", Links::Follow, FileKind::Directory},
      {"pipe", Links::Follow, FileKind::Other},
      {"to_file", Links::Follow, FileKind::Regular},
      {"to_file", Links::NoFollow, FileKind::Other},
      {"to_dir", Links::Follow, FileKind::Directory},
      {"to_dir", Links::NoFollow, FileKind::Other},
      {"dangling", Links::NoFollow, FileKind::Other},
      {"dangling", Links::Follow, std::nullopt, ENOENT},
      {"missing", Links::NoFollow, std::nullopt, ENOENT},
      {"dir/file.py/below", Links::Follow, std::nullopt, ENOTDIR},
  };
  for (const Case& c : cases) {
    const SystemResult<FileStatus> status = real_file_system().status(tree.path(c.path), c.links);
    // Used only to tell apart, in a failure message, the cases that share a path.
    const bool followed = c.links == Links::Follow;
    if (c.kind) {
      ASSERT_TRUE(status) << c.path << " " << followed;
      EXPECT_EQ(status->kind, *c.kind) << c.path << " " << followed;
    } else {
      ASSERT_FALSE(status) << c.path << " " << followed;
      EXPECT_EQ(status.error(), c.error) << c.path << " " << followed;
    }
  }
  const SystemResult<FileStatus> file =
      real_file_system().status(tree.path("dir/file.py"), Links::Follow);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 7);
}

// The yes-or-no questions answer as the status does: a link counts as what it leads to,
// except for existence without following, where a dangling link exists.
TEST(RealFileSystem, QuestionsAboutAPathFollowTheStatus) {
  const testing::TempTree tree;
  tree.write("dir/file.py");
  tree.symlink(tree.path("dir/file.py").string(), "to_file");
  tree.symlink(tree.path("missing").string(), "dangling");
  // The qualifier is needed: a std::filesystem::path argument also brings in the standard
  // functions of the same name through argument-dependent lookup, and the plain call would be
  // ambiguous.
  EXPECT_TRUE(quorvel::is_regular_file(tree.path("to_file")));
  EXPECT_FALSE(quorvel::is_regular_file(tree.path("dir")));
  EXPECT_TRUE(quorvel::is_directory(tree.path("dir")));
  EXPECT_FALSE(quorvel::is_directory(tree.path("to_file")));
  EXPECT_TRUE(exists_without_following(tree.path("dangling")));
  EXPECT_FALSE(quorvel::is_regular_file(tree.path("dangling")));
  EXPECT_FALSE(exists_without_following(tree.path("missing")));
}

TEST(RealFileSystem, ListsEntriesWithTheirOwnKindsOrWhyItCannot) {
  const testing::TempTree tree;
  tree.write("dir/a.py");
  tree.make_directory("dir/sub");
  // The link leads to a directory but must be listed as Other, since a listing reports the entry
  // itself.
  tree.symlink(tree.path("dir/sub").string(), "dir/link");
  const SystemResult<std::vector<ListedEntry>> listed =
      real_file_system().list_directory(tree.path("dir"));
  ASSERT_TRUE(listed);
  std::vector<std::pair<std::string, FileKind>> entries;
  for (const ListedEntry& entry : *listed) entries.emplace_back(entry.name, entry.kind);
  // A directory listing has no promised order, so the entries are sorted by name before the
  // comparison.
  std::ranges::sort(entries);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, FileKind>>{
                         {"a.py", FileKind::Regular},
                         {"link", FileKind::Other},
                         {"sub", FileKind::Directory},
                     }));
  // An absent directory and a path that is a file fail with different errors, and callers can tell
  // them apart.
  for (const auto& [path, error] : {std::pair("missing", ENOENT), std::pair("dir/a.py", ENOTDIR)}) {
    const SystemResult<std::vector<ListedEntry>> failed =
        real_file_system().list_directory(tree.path(path));
    ASSERT_FALSE(failed) << path;
    EXPECT_EQ(failed.error(), error) << path;
  }
}

}  // namespace
}  // namespace quorvel

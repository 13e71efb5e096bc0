/*
 * Builds small directory trees on disk, walks them with `walk_files` and compares the files found
 * with an expected list. Most tests write files and ignore rules into the fixture's temporary tree
 * and then call `walk`, which sorts the result and reports an error as a test failure. Tests that
 * expect an error, or that run beside another thread, call `walk_files` directly so that they can
 * inspect its result. The last two tests need no walk: they check how the git helpers read the
 * excludes setting and locate a repository's exclude file.
 */
#include "discovery/directory_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "discovery/git_files.h"
#include "support/faulty_file_system.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using Files = std::vector<std::string>;

// A temporary tree whose user git configuration lives inside it, so that the
// machine's own global excludes cannot change what a walk finds.
class WalkTest : public ::testing::Test {
 protected:
  // Declared before `home`, whose initialiser calls `tree.path`: members are constructed in
  // declaration order and destroyed in reverse.
  testing::TempTree tree;
  testing::ScopedEnvironment home{"HOME", tree.path("home").string()};
  // Without this variable git falls back to `~/.config/git/ignore`, the place where the global
  // excludes test writes its patterns.
  testing::ScopedEnvironment xdg{"XDG_CONFIG_HOME", std::nullopt};

  // An empty `relative` walks the tree's root. Results are sorted, so expected lists must be in
  // byte order. A failed walk gives an empty list but also records a failure, so a test that
  // expects `Files{}` cannot pass because of an error.
  Files walk(std::string_view relative = "") const {
    Result<Files> files = walk_files(relative.empty() ? tree.root() : tree.path(relative));
    EXPECT_TRUE(files) << files.error().text();
    if (!files) return {};
    std::ranges::sort(*files);
    return *files;
  }
};

TEST_F(WalkTest, ListsRegularFilesRelativeToTheRoot) {
  tree.write("a.py");
  tree.write("pkg/sub/b.py");
  tree.make_directory("empty");
  EXPECT_EQ(walk(), (Files{"a.py", "pkg/sub/b.py"}));
  // Paths start below the directory walked, so the `pkg/` prefix is gone.
  EXPECT_EQ(walk("pkg"), (Files{"sub/b.py"}));
}

TEST_F(WalkTest, GitignoreAppliesOnlyInsideARepository) {
  tree.write("proj/.gitignore", "ignored/\n");
  tree.write("proj/ignored/test_a.py");
  tree.write("proj/test_b.py");
  EXPECT_EQ(walk("proj"), (Files{"ignored/test_a.py", "test_b.py"}));
  // The only change between the two walks, so the different result comes from the repository
  // alone.
  tree.git_init("proj");
  EXPECT_EQ(walk("proj"), (Files{"test_b.py"}));
}

TEST_F(WalkTest, JjRepositoryAlsoCounts) {
  tree.make_directory("proj/.jj");
  tree.write("proj/.gitignore", "ignored/\n");
  tree.write("proj/ignored/test_a.py");
  EXPECT_EQ(walk("proj"), Files{});
}

TEST_F(WalkTest, DotIgnoreAppliesInAndOutOfRepositories) {
  tree.write("proj/.ignore", "generated/\n");
  tree.write("proj/generated/test_a.py");
  tree.write("proj/test_b.py");
  EXPECT_EQ(walk("proj"), Files{"test_b.py"});
  tree.git_init("proj");
  EXPECT_EQ(walk("proj"), Files{"test_b.py"});
}

TEST_F(WalkTest, IgnoreFilesOfParentDirectoriesApplyRelativeToTheirOwnDirectory) {
  tree.git_init("repo");
  // The slash inside the pattern anchors it to `repo/`. Seen from the walk's root, `repo/sub`, the
  // folder is just `skip`, so matching against that root would miss it.
  tree.write("repo/.gitignore", "sub/skip/\n");
  tree.write("repo/sub/skip/test_a.py");
  tree.write("repo/sub/keep/test_b.py");
  tree.write("outside/.ignore", "generated/\n");
  tree.write("outside/proj/generated/test_c.py");
  tree.write("outside/proj/test_d.py");
  EXPECT_EQ(walk("repo/sub"), Files{"keep/test_b.py"});
  EXPECT_EQ(walk("outside/proj"), Files{"test_d.py"});
}

TEST_F(WalkTest, DeeperRulesOverrideShallowerOnesAndIgnoreBeatsGitignore) {
  tree.git_init();
  // `test_skip_top.py` and `sub/test_skip_other.py` fall to the first pattern, while
  // `sub/.gitignore` takes `test_skip_kept.py` back. `kept/` is ignored here but restored by
  // `.ignore` in the same directory, so both kinds of precedence show in one walk.
  tree.write(".gitignore", "test_skip*.py\nkept/\n");
  tree.write("sub/.gitignore", "!test_skip_kept.py\n");
  tree.write(".ignore", "!kept/\n");
  tree.write("test_skip_top.py");
  tree.write("sub/test_skip_kept.py");
  tree.write("sub/test_skip_other.py");
  tree.write("kept/test_a.py");
  EXPECT_EQ(walk(), (Files{"kept/test_a.py", "sub/test_skip_kept.py"}));
}

TEST_F(WalkTest, IgnoredDirectoryIsNotEnteredEvenForNegatedFiles) {
  tree.git_init();
  // The second pattern matches the file, but has no effect because `out/` is pruned before its
  // entries are seen.
  tree.write(".gitignore", "out/\n!out/test_a.py\n");
  tree.write("out/test_a.py");
  EXPECT_EQ(walk(), Files{});
}

TEST_F(WalkTest, RepositoryExcludeFileApplies) {
  tree.git_init();
  tree.write(".git/info/exclude", "local/\n");
  tree.write("local/test_a.py");
  tree.write("test_b.py");
  EXPECT_EQ(walk(), Files{"test_b.py"});
}

TEST_F(WalkTest, GlobalExcludesApplyOnlyInsideARepository) {
  tree.write("home/.config/git/ignore", "scratch/\n");
  tree.write("plain/scratch/test_a.py");
  tree.write("repo/scratch/test_a.py");
  tree.write("jj/scratch/test_a.py");
  tree.write("jj/sub/scratch/test_a.py");
  tree.git_init("repo");
  tree.make_directory("jj/.jj");
  EXPECT_EQ(walk("plain"), Files{"scratch/test_a.py"});
  EXPECT_EQ(walk("repo"), Files{});
  EXPECT_EQ(walk("jj"), Files{});
  // This walk starts below the folder holding `.jj`, so the repository has to be recognised from a
  // parent directory.
  EXPECT_EQ(walk("jj/sub"), Files{});
}

TEST_F(WalkTest, GlobalExcludesFollowCoreExcludesFile) {
  // `~` stands for the fixture's `HOME`, so the setting leads to `home/my-ignore` inside the tree.
  tree.write("home/.gitconfig", "[core]\n\texcludesFile = ~/my-ignore\n");
  tree.write("home/my-ignore", "*.tmp.py\n");
  tree.write("repo/a.tmp.py");
  tree.write("repo/b.py");
  tree.git_init("repo");
  EXPECT_EQ(walk("repo"), Files{"b.py"});
}

TEST_F(WalkTest, HiddenEntriesAreSkippedButAHiddenRootIsWalked) {
  tree.write(".hidden/test_a.py");
  tree.write(".test_b.py");
  tree.write("test_c.py");
  EXPECT_EQ(walk(), Files{"test_c.py"});
  // The hidden check covers entries met during the walk, not the root the caller named.
  EXPECT_EQ(walk(".hidden"), Files{"test_a.py"});
}

TEST_F(WalkTest, SymbolicLinksAreNotFollowed) {
  tree.write("real/test_a.py");
  tree.make_directory("walked");
  tree.symlink(tree.path("real/test_a.py").string(), "walked/test_link.py");
  tree.symlink(tree.path("real").string(), "walked/linked_dir");
  EXPECT_EQ(walk("walked"), Files{});
}

TEST_F(WalkTest, SpecialFilesAreNeitherListedNorOpened) {
  tree.git_init();
  ASSERT_EQ(::mkfifo(tree.path("pipe.py").c_str(), 0600), 0);
  // A FIFO in place of an ignore file would block a plain read forever.
  ASSERT_EQ(::mkfifo(tree.path(".gitignore").c_str(), 0600), 0);
  tree.write("test_a.py");
  EXPECT_EQ(walk(), Files{"test_a.py"});
  // A root that is itself a FIFO gives an empty list, not an error.
  EXPECT_EQ(walk("pipe.py"), Files{});
}

TEST_F(WalkTest, UnreadableSubdirectoryIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, which can read any directory";
  tree.write("tests/locked/test_a.py");
  // Permissions are removed only after the file inside has been written, since creating it needs
  // access to the directory.
  std::filesystem::permissions(tree.path("tests/locked"), std::filesystem::perms::none);
  const Result<Files> files = walk_files(tree.path("tests"));
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().text(), (tree.path("tests") / "locked").string() + ": Permission denied");
}

// The same faults for every user, put in by a stand-in file system: a directory that cannot be
// listed fails the walk with its path and cause; one that is gone, or is no longer a
// directory, by the time it is listed is left out.
TEST_F(WalkTest, ListingFaultsFailTheWalkUnlessTheDirectoryIsGone) {
  tree.write("tests/test_a.py");
  tree.write("tests/locked/test_b.py");
  const std::filesystem::path locked = tree.path("tests") / "locked";
  struct Case {
    int fault;
    std::optional<std::string> error;  // none when the walk succeeds without the directory
  };
  const Case cases[] = {
      {EACCES, locked.string() + ": Permission denied"},
      {EIO, locked.string() + ": Input/output error"},
      {ENOENT, std::nullopt},
      {ENOTDIR, std::nullopt},
  };
  for (const Case& c : cases) {
    testing::FaultyFileSystem file_system;
    // The fault is keyed by the path of `locked` alone, so `tests` itself still lists normally and
    // `test_a.py` is found when the walk succeeds.
    file_system.listing_faults[locked] = c.fault;
    const Result<Files> files = walk_files(tree.path("tests"), file_system);
    if (c.error) {
      ASSERT_FALSE(files) << c.fault;
      EXPECT_EQ(files.error().text(), *c.error);
    } else {
      ASSERT_TRUE(files) << files.error().text();
      EXPECT_EQ(*files, Files{"test_a.py"}) << c.fault;
    }
  }
}

// Directories that another process creates and removes while the walk runs (caches,
// temporary folders) are either walked or absent; they never fail the walk.
TEST_F(WalkTest, DirectoriesVanishingDuringTheWalkAreAbsent) {
  tree.write("keep/test_a.py");
  std::atomic<bool> stop = false;
  std::thread churn([&] {
    // The non-throwing overloads matter here, because an exception leaving the thread's function
    // would terminate the whole test program.
    std::error_code ignored;
    // About 25 directories stand at any time, each removed soon after it was made.
    for (int i = 0; !stop; i = (i + 1) % 50) {
      std::filesystem::create_directories(tree.path("churn/d" + std::to_string(i) + "/sub"),
                                          ignored);
      // Removes the directory made 25 steps earlier: at `i` = 30 it is `d5`, and at `i` = 0 the
      // index wraps to `d25`.
      std::filesystem::remove_all(tree.path("churn/d" + std::to_string((i + 25) % 50)), ignored);
    }
  });
  // Failures are collected instead of asserted in the loop: a fatal assertion would return early
  // and destroy a thread that is still joinable, which terminates the program.
  std::vector<std::string> failures;
  for (int run = 0; run < 300; ++run) {
    const Result<Files> files = walk_files(tree.root());
    if (!files) {
      failures.push_back(files.error().text());
    } else if (std::ranges::find(*files, "keep/test_a.py") == files->end()) {
      failures.push_back("keep/test_a.py missing");
    }
  }
  stop = true;
  churn.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
}

TEST(GitFiles, ExcludesFileSettingIsReadFromTheCoreSection) {
  // Section and key names match in any case, quotes keep the space, a trailing comment is dropped
  // and `~` is returned unexpanded. The last of several values wins, and `[core "sub"]` does not
  // count as `[core]`.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"[core]\n\texcludesfile = /a/ignore\n", "/a/ignore"},
      {"[Core]\nExcludesFile=\"~/with space\" ; comment\n", "~/with space"},
      {"[core]\nexcludesfile = /first\n[user]\nname = x\n[core]\nexcludesfile = /second\n",
       "/second"},
      {"[core \"sub\"]\nexcludesfile = /no\n", std::nullopt},
      {"[user]\nexcludesfile = /no\n", std::nullopt},
      {"# [core]\n", std::nullopt},
  };
  for (const auto& [config, expected] : cases) {
    EXPECT_EQ(excludes_file_setting(config), expected) << config;
  }
}

TEST(GitFiles, WorktreeExcludesLiveInTheCommonDirectory) {
  testing::TempTree tree;
  tree.write("main/.git/info/exclude", "x\n");
  // `../..` is relative to `main/.git/worktrees/wt`, so it resolves to `main/.git`, the directory
  // whose `info/exclude` the worktree shares.
  tree.write("main/.git/worktrees/wt/commondir", "../..\n");
  tree.write("wt/.git", "gitdir: " + tree.path("main/.git/worktrees/wt").string() + "\n");
  // Compares the files themselves, not the spelling, since a path built through `commondir` may
  // still contain `..` parts.
  EXPECT_TRUE(std::filesystem::equivalent(repository_exclude_path(tree.path("wt")),
                                          tree.path("main/.git/info/exclude")));
  EXPECT_EQ(repository_exclude_path(tree.path("main")), tree.path("main") / ".git/info/exclude");
}

}  // namespace
}  // namespace quorvel

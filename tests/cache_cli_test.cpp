/*
 * Runs the quorvel command on a temporary tree of test files and checks what its cache may and may
 * not do: leave the output alone, survive damage and parallel runs, stay in the expected folder
 * and go away on `clean`. Most tests take a reference from a run with --no-cache, repeat the
 * command with the cache and compare the two through expect_same. The first cached run after the
 * folder is removed is cold and the next one warm, so the order of the runs decides what is
 * tested. Each test builds a tree of its own, so they share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_quorvel.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using testing::RunOptions;
using testing::TempTree;
namespace fs = std::filesystem;

// For tests that change other options too; run() alone falls back to the tree's root when cwd is
// empty.
RunOptions in(const TempTree& tree) {
  RunOptions options;
  options.cwd = tree.root();
  return options;
}

// Binary mode keeps the bytes as they are, which the comparisons of the cache file need. A file
// that cannot be opened reads as an empty string and not as an error, so a missing file shows up
// only in the caller's comparison.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A suite with findings of several rules, a silenced one, a per-file ignore, a file that does
// not parse and one that is not UTF-8.
void write_suite(const TempTree& tree) {
  // The ignores silence both findings of the empty test in tests/unit, and a limit of one assert
  // makes the two in TestC.test_c one too many.
  tree.write("quorvel.toml",
             "[per_file_ignores]\n\"tests/unit/**\" = [\"QV003\", \"QV007\"]\n"
             "[rules.QV004]\nmax_asserts = 1\n");
  tree.write("tests/test_a.py",
             "import time\n\ndef test_a():\n    time.sleep(1)\n\n"
             "def test_b():\n    pass  # quorvel: ignore[QV007] -- kept\n\n"
             "class TestC:\n    def test_c(self):\n        assert f()\n        assert g()\n");
  tree.write("tests/unit/test_b.py", "def test_x():\n    pass\n");
  tree.write("tests/test_broken.py", "def test_y(:\n    pass\n");
  // The byte 0xFF occurs nowhere in UTF-8, and without a coding declaration the file is read as
  // UTF-8, so decoding fails.
  tree.write("tests/test_latin.py", "def test_\xff():\n    pass\n");
  tree.write("tests/changed.txt", "tests/test_a.py:3-4\n");
}

testing::Run run(const TempTree& tree, std::vector<std::string> args,
                 RunOptions options = RunOptions{}) {
  // A cwd set by the caller wins. Otherwise relative paths in `args` name files of the tree.
  if (options.cwd.empty()) options.cwd = tree.root();
  return testing::run_quorvel(args, options);
}

// Uses EXPECT, so that a mismatch in one of the three parts still reports the others and the test
// goes on to its next command.
void expect_same(const testing::Run& run, const testing::Run& reference, const std::string& what) {
  EXPECT_EQ(run.status, reference.status) << what;
  EXPECT_EQ(run.out, reference.out) << what;
  EXPECT_EQ(run.err, reference.err) << what;
}

// What each command prints and returns is the same with no cache, a cold one and a warm one.
TEST(CacheCli, EveryCommandPrintsTheSameWithAndWithoutTheCache) {
  const TempTree tree;
  write_suite(tree);
  ASSERT_EQ(run(tree, {"baseline", "--no-cache", "tests/test_a.py"}).status, 0);
  // Taken without the cache, so the list of known findings does not depend on the behaviour under
  // test.
  tree.write("known.json", run(tree, {"baseline", "--no-cache", "tests/test_a.py"}).out);
  const std::vector<std::vector<std::string>> commands = {
      {"check"},
      {"check", "--format", "json", "tests"},
      {"check", "--report-directives", "tests"},
      {"check", "--select", "QV003,QV004", "tests"},
      {"check", "--baseline", "known.json", "tests"},
      {"check", "--changed-lines", "tests/changed.txt", "tests"},
      {"stats", "tests"},
      {"overview", "--format", "json", "tests"},
      {"baseline", "tests"},
  };
  for (const std::vector<std::string>& command : commands) {
    const std::string what = ::testing::PrintToString(command);
    // Makes the first cached run of each command a cold one. Removing a folder that is not there
    // is no error.
    fs::remove_all(tree.path(".quorvel_cache"));
    std::vector<std::string> uncached = command;
    uncached.push_back("--no-cache");
    const testing::Run reference = run(tree, uncached);
    // Shows that --no-cache creates no folder, and so that the next run really starts cold.
    EXPECT_FALSE(fs::exists(tree.path(".quorvel_cache"))) << what;
    expect_same(run(tree, command), reference, what + " cold");
    EXPECT_TRUE(fs::exists(tree.path(".quorvel_cache/findings"))) << what;
    expect_same(run(tree, command), reference, what + " warm");
    expect_same(run(tree, command), reference, what + " warm again");
  }
  // The statuses at stake: findings, and files not linted.
  EXPECT_EQ(run(tree, {"check", "tests/test_latin.py"}).status, 2);
  // The only test in this folder has an empty body, but the per-file ignores drop its findings, so
  // the run counts as free of findings.
  EXPECT_EQ(run(tree, {"check", "tests/unit"}).status, 0);
  EXPECT_EQ(run(tree, {"check", "tests/test_a.py"}).status, 1);
}

// A cache that cannot be read or written costs time, never a changed output or a word.
TEST(CacheCli, ACacheThatCannotBeReadOrWrittenIsIgnored) {
  const TempTree tree;
  write_suite(tree);
  const testing::Run reference = run(tree, {"check", "--no-cache", "tests"});
  ASSERT_EQ(run(tree, {"check", "tests"}).status, reference.status);
  const std::string written = read(tree.path(".quorvel_cache/findings"));
  ASSERT_GT(written.size(), 100u);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated", written.substr(0, written.size() - 7)},
      {"cut in the header", written.substr(0, 30)},
      {"a byte changed", written.substr(0, 200) + char(written[200] ^ 1) + written.substr(201)},
      {"empty", ""},
      {"another program's", "{\"version\": 2}\n"},
  };
  for (const Case& c : cases) {
    // Opening the stream truncates the file, so nothing of the case before stays in it. The
    // temporary stream closes at the end of the statement, before the next run reads the file.
    std::ofstream(tree.path(".quorvel_cache/findings"), std::ios::binary) << c.bytes;
    expect_same(run(tree, {"check", "tests"}), reference, c.what);
    // Written anew, and read by the next run.
    EXPECT_EQ(read(tree.path(".quorvel_cache/findings")).size(), written.size()) << c.what;
    expect_same(run(tree, {"check", "tests"}), reference, std::string(c.what) + ", then warm");
  }
  // A folder that is a file, or whose parent cannot hold it.
  tree.write("not-a-folder", "x\n");
  expect_same(run(tree, {"check", "--cache-dir", "not-a-folder", "tests"}), reference, "a file");
  expect_same(run(tree, {"check", "--cache-dir", "not-a-folder/sub", "tests"}), reference,
              "under a file");
}

// As a user who may read the cache another wrote but not write to its folder.
TEST(CacheCli, AReadOnlyCacheFolderIsReadAndLeftAlone) {
  const TempTree tree;
  write_suite(tree);
  // Opens the root to the other user, so that the mode of the cache folder is what stops the
  // write.
  fs::permissions(tree.root(), fs::perms::all);
  const testing::Run reference = run(tree, {"check", "--no-cache", "tests"});
  ASSERT_EQ(run(tree, {"check", "tests"}).status, reference.status);
  const std::string written = read(tree.path(".quorvel_cache/findings"));
  // Mode 0755: others may enter and read the folder but cannot create, rename or remove files in
  // it.
  fs::permissions(tree.path(".quorvel_cache"), fs::perms::owner_all | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read |
                                                   fs::perms::others_exec);
  RunOptions nobody = in(tree);
  nobody.unprivileged = true;
  // The cache has no entry for this file, so the next run has something new to store. Only then do
  // the unchanged bytes at the end show that the folder was left alone.
  tree.write("tests/test_new.py", "def test_n():\n    pass\n");
  fs::permissions(tree.root() / "tests", fs::perms::all);
  // A second reference is needed, because the first was taken before test_new.py was there.
  const testing::Run expected = run(tree, {"check", "--no-cache", "tests"}, nobody);
  expect_same(run(tree, {"check", "tests"}, nobody), expected, "as nobody");
  EXPECT_EQ(read(tree.path(".quorvel_cache/findings")), written);
}

// Runs at once on one tree each write a whole cache of their own; one of them is kept.
TEST(CacheCli, ConcurrentRunsNeverCorruptTheCache) {
  const TempTree tree;
  write_suite(tree);
  for (int i = 0; i < 40; ++i) {
    tree.write("tests/test_many_" + std::to_string(i) + ".py",
               "def test_" + std::to_string(i) + "():\n    pass\n");
  }
  const testing::Run reference = run(tree, {"check", "--no-cache", "tests"});
  for (int round = 0; round < 3; ++round) {
    // Each round starts without a cache, so none of the four runs can be served by an earlier
    // round.
    fs::remove_all(tree.path(".quorvel_cache"));
    // Sized before the threads start and not changed until they are joined, so each thread writes
    // to an element of its own that stays in place.
    std::vector<testing::Run> runs(4);
    std::vector<std::thread> threads;
    for (testing::Run& result : runs) {
      // Capturing the loop's reference captures the element it refers to, which outlives the
      // iteration.
      threads.emplace_back([&] { result = run(tree, {"check", "tests"}); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const testing::Run& result : runs) expect_same(result, reference, "at once");
    // Reads the file that was kept; damage hidden while the runs overlapped would show here.
    expect_same(run(tree, {"check", "tests"}), reference, "after");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tree.path(".quorvel_cache"))) {
      left.push_back(entry.path().filename().string());
    }
    // A directory iterator gives names in no fixed order. The exact list also proves that no run
    // left a temporary file behind.
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{".gitignore", "CACHEDIR.TAG", "findings"}));
  }
}

// Places the cache by default, by option, by environment variable and by setting, then cleans
// those places one at a time. The order matters, since the later checks need the folders made by
// the earlier runs.
TEST(CacheCli, TheCacheLivesBesideTheConfigurationUnlessMoved) {
  const TempTree tree;
  write_suite(tree);
  tree.write("sub/tests/test_s.py", "def test_s():\n    pass\n");
  run(tree, {"check", "sub/tests"});
  // The folder is at the root, where quorvel.toml is, and not in sub/, which was checked. The "*"
  // makes git ignore the whole folder, this file included.
  EXPECT_EQ(read(tree.path(".quorvel_cache/.gitignore")), "# Created by quorvel.\n*\n");
  // Tools that follow the cache directory tagging convention recognise a cache folder by this
  // first line.
  EXPECT_TRUE(read(tree.path(".quorvel_cache/CACHEDIR.TAG"))
                  .starts_with("Signature: 8a477f597d28d172789f06886806bc55\n"));

  run(tree, {"check", "--cache-dir", "given", "tests"});
  EXPECT_TRUE(fs::exists(tree.path("given/findings")));
  RunOptions with_variable = in(tree);
  with_variable.env = {{"QUORVEL_CACHE_DIR", (tree.root() / "from-env").string()}};
  run(tree, {"check", "tests"}, with_variable);
  EXPECT_TRUE(fs::exists(tree.path("from-env/findings")));
  // The setting is relative to the folder of its configuration, so "../set" in other/ is set/ at
  // the root.
  tree.write("other/quorvel.toml", "cache_dir = \"../set\"\n");
  tree.write("other/tests/test_o.py", "def test_o():\n    pass\n");
  run(tree, {"check", "other/tests"});
  EXPECT_TRUE(fs::exists(tree.path("set/findings")));
  // The setting is printed where a configuration gives it and left out where none does.
  EXPECT_NE(run(tree, {"check", "--show-settings", "other/tests"}).out.find("cache_dir = "),
            std::string::npos);
  EXPECT_EQ(run(tree, {"check", "--show-settings", "tests"}).out.find("cache_dir"),
            std::string::npos);

  // What a run that died between writing and renaming its file left behind goes too.
  tree.write(".quorvel_cache/findings.4321-0badf00d", "partial");
  const testing::Run cleaned = run(tree, {"clean"});
  EXPECT_EQ(cleaned.status, 0);
  EXPECT_EQ(cleaned.out + cleaned.err, "");
  EXPECT_FALSE(fs::exists(tree.path(".quorvel_cache")));
  EXPECT_EQ(run(tree, {"clean", "--cache-dir", "given"}).status, 0);
  EXPECT_FALSE(fs::exists(tree.path("given")));
  EXPECT_EQ(run(tree, {"clean", "--config", "other/quorvel.toml"}).status, 0);
  EXPECT_FALSE(fs::exists(tree.path("set")));
  // No `clean` above was given the variable, so the folder it named must still be there.
  EXPECT_TRUE(fs::exists(tree.path("from-env/findings")));
}

}  // namespace
}  // namespace quorvel

/*
 * Builds small file trees on disk, runs file discovery over them from the inside, and checks which
 * paths come out. The DiscoverTest fixture owns the tree and moves the process into it, so targets
 * and expected paths can be relative. Its discover helper serves the tests that expect success,
 * while those that expect an error call discover_files directly to read the message. The long
 * agreement test holds would_lint to the answers of discovery, entry by entry. CollectTargetsTest
 * reuses the fixture for the step before, where several sources are joined into the list of
 * targets.
 */
#include "discovery/discover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/faulty_file_system.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using Paths = std::vector<std::filesystem::path>;
using Strings = std::vector<std::string>;

// Comparing sorted text leaves the order of discovery open but keeps duplicates and spelling
// visible: as paths, tests//test_a.py and tests/test_a.py would compare equal.
Strings sorted_strings(const Paths& paths) {
  Strings strings;
  for (const std::filesystem::path& path : paths) strings.push_back(path.string());
  std::ranges::sort(strings);
  return strings;
}

// Discovery run from inside a temporary tree, with the user's git configuration isolated.
class DiscoverTest : public ::testing::Test {
 protected:
  // Declared first because the members below ask it for paths while they are built; they are also
  // destroyed before it.
  testing::TempTree tree;
  // Git looks for a user-wide ignore file under XDG_CONFIG_HOME, or under HOME when that is unset,
  // so both are controlled; a personal ignore rule could otherwise hide files the tests expect.
  testing::ScopedEnvironment home{"HOME", tree.path("home").string()};
  testing::ScopedEnvironment xdg{"XDG_CONFIG_HOME", std::nullopt};
  testing::ScopedCurrentDirectory cwd{tree.root()};

  // Each call builds its own Configurations, so a test can change the tree between two calls. A
  // discovery error is recorded as a failure before the empty list is returned, so a test that
  // expects no files cannot pass because of an error.
  Strings discover(const Strings& targets, const Config& config = default_config(),
                   const FileSystem& file_system = real_file_system()) const {
    const Paths target_paths(targets.begin(), targets.end());
    Configurations configurations(config);
    Result<std::vector<DiscoveredFile>> files =
        discover_files(target_paths, configurations, file_system);
    // The streamed text is evaluated only when the check fails, so error() is not asked of a
    // successful result.
    EXPECT_TRUE(files) << files.error().text();
    if (!files) return {};
    Paths paths;
    for (const DiscoveredFile& file : *files) paths.push_back(file.path);
    return sorted_strings(paths);
  }
};

TEST_F(DiscoverTest, WalkKeepsIncludedFilesThatAreNotExcluded) {
  // Neither tests/helper.py nor src/app.py has a test-like name, and only the one below tests is
  // kept; tests/fixtures/test_x.py has such a name and is dropped all the same.
  for (const char* file :
       {"tests/test_a.py", "tests/helper.py", "tests/data.json", "src/app.py", "pkg/foo_test.py",
        "conftest.py", "tests/fixtures/test_x.py", "notes.txt"}) {
    tree.write(file);
  }
  EXPECT_EQ(discover({"."}), (Strings{"./conftest.py", "./pkg/foo_test.py", "./tests/helper.py",
                                      "./tests/test_a.py"}));
  // Globs see paths relative to the walked target, so tests/**/*.py no longer applies.
  EXPECT_EQ(discover({"tests"}), Strings{"tests/test_a.py"});
}

TEST_F(DiscoverTest, NamedFilesAreTakenUnlessExcluded) {
  tree.write("notes.txt");
  tree.write("tests/fixtures/test_x.py");
  // Naming a file bypasses the include globs, which is why notes.txt stays, but not the exclude
  // globs, which drop the fixture. Nothing creates missing.py or dangling, and both are skipped
  // without an error.
  EXPECT_EQ(discover({"notes.txt", "tests/fixtures/test_x.py", "missing.py", "dangling"}),
            Strings{"notes.txt"});
}

TEST_F(DiscoverTest, EqualPathsAreLintedOnce) {
  tree.write("tests/test_a.py");
  tree.write("a.py");
  // The first file is reached three ways, by the walk, by name and with a doubled slash, and a.py
  // is named twice, yet two results remain.
  EXPECT_EQ(discover({"tests", "tests/test_a.py", "a.py", "tests//test_a.py", "a.py"}),
            (Strings{"a.py", "tests/test_a.py"}));
  // ./tests/test_a.py is a different path from tests/test_a.py.
  EXPECT_EQ(discover({"tests/test_a.py", "."}), (Strings{"./tests/test_a.py", "tests/test_a.py"}));
}

TEST_F(DiscoverTest, EmptyIncludeFindsNothingByWalkingButKeepsNamedFiles) {
  tree.write("tests/test_a.py");
  tree.write("b.py");
  Config config = default_config();
  config.include.clear();
  // A walk that kept b.py would report it as ./b.py, so the bare spelling shows that it came from
  // the named target.
  EXPECT_EQ(discover({".", "b.py"}, config), Strings{"b.py"});
}

TEST_F(DiscoverTest, ExcludeDoesNotPruneTheWalk) {
  tree.write("skip/test_a.py");
  tree.write("skip/test_b.py");
  Config config = default_config();
  // The first glob matches only the path skip itself, not what lies below it, so test_a.py
  // survives; test_b.py goes because the second glob matches the file's own path.
  config.exclude = {"skip", "**/test_b.py"};
  EXPECT_EQ(discover({"."}, config), Strings{"./skip/test_a.py"});
}

TEST_F(DiscoverTest, SymbolicLinkIsLintedOnlyWhenNamed) {
  tree.write("real/test_a.py");
  tree.make_directory("tests");
  // The link is reported under its own path when named, not under that of the file it leads to.
  tree.symlink(tree.path("real/test_a.py").string(), "tests/test_link.py");
  EXPECT_EQ(discover({"tests"}), Strings{});
  EXPECT_EQ(discover({"tests/test_link.py"}), Strings{"tests/test_link.py"});
}

TEST_F(DiscoverTest, GitignoredDirectoryIsSkippedOnlyInARepository) {
  tree.write(".gitignore", "build/\n");
  tree.write("build/test_a.py");
  EXPECT_EQ(discover({"."}), Strings{"./build/test_a.py"});
  // The ignore file was already there for the first call, so the repository is the only thing that
  // changes between the two answers.
  tree.git_init();
  EXPECT_EQ(discover({"."}), Strings{});
}

TEST_F(DiscoverTest, InvalidGlobEndsDiscoveryIncludeFirst) {
  tree.write("tests/test_a.py");
  Config config = default_config();
  // Both lists are broken at once, so the message shows which is looked at first. Mending the
  // include alone then brings out the exclude's error.
  config.include = {"[tests"};
  config.exclude = {"{oops"};
  Configurations broken(config);
  Result<std::vector<DiscoveredFile>> files = discover_files({"."}, broken);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().text(), "invalid glob [tests: unclosed character class");
  config.include = {"**/*.py"};
  Configurations still_broken(config);
  files = discover_files({"."}, still_broken);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().text(), "invalid glob {oops: unclosed '{'");
}

TEST_F(DiscoverTest, WalkerErrorNamesTheTargetAndDiscardsEverything) {
  // Root is not held back by permission bits, so the listing would succeed and there would be no
  // error to check.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, which can read any directory";
  tree.write("tests/test_a.py");
  tree.write("tests/locked/test_b.py");
  // Only the subdirectory is closed. The readable tests/test_a.py beside it shows that files
  // already within reach are not returned as a partial result.
  std::filesystem::permissions(tree.path("tests/locked"), std::filesystem::perms::none);
  Configurations configurations(default_config());
  const Result<std::vector<DiscoveredFile>> files = discover_files({"tests"}, configurations);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().text(), "walking tests: tests/locked: Permission denied");
}

// The same error for every user, the listing refused by a stand-in file system.
TEST_F(DiscoverTest, WalkerErrorFromARefusedListing) {
  tree.write("tests/test_a.py");
  tree.write("tests/locked/test_b.py");
  testing::FaultyFileSystem file_system;
  // The key is relative, as the target is, and has the same spelling as the path in the expected
  // message.
  file_system.listing_faults[std::filesystem::path("tests") / "locked"] = EACCES;
  Configurations configurations(default_config());
  const Result<std::vector<DiscoveredFile>> files =
      discover_files({"tests"}, configurations, file_system);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().text(), "walking tests: tests/locked: Permission denied");
}

// A named target that may be there but cannot be looked at is taken as a file, so that
// reading it reports it; one that cannot be looked up for any other reason is skipped, even a
// directory, which is then not walked.
TEST_F(DiscoverTest, NamedTargetThatCannotBeLookedAtIsTakenOnlyWhenAccessIsDenied) {
  tree.write("tests/test_a.py");
  struct Case {
    std::string target;
    int fault;
    Strings discovered;
  };
  // The file exists on disk in every case, so the injected errno alone decides: EACCES keeps the
  // target, ENOENT and ELOOP drop it. In the last case the directory still holds test_a.py, but
  // the walk into it does not happen.
  const Case cases[] = {
      {"tests/test_a.py", EACCES, {"tests/test_a.py"}},
      {"tests/test_a.py", ENOENT, {}},
      {"tests/test_a.py", ELOOP, {}},
      {"tests", ENOENT, {}},
  };
  for (const Case& c : cases) {
    // A new file system for each case keeps the faults of earlier cases from adding up.
    testing::FaultyFileSystem file_system;
    file_system.status_faults[c.target] = c.fault;
    EXPECT_EQ(discover({c.target}, default_config(), file_system), c.discovered)
        << c.target << " " << c.fault;
  }
}

TEST_F(DiscoverTest, FifoTargetIsNeitherLintedNorWaitedOn) {
  // Opening a pipe to read blocks until a writer appears, and none does here, so a discovery that
  // opened its target would hang instead of failing.
  ASSERT_EQ(::mkfifo(tree.path("test_pipe.py").c_str(), 0600), 0);
  EXPECT_EQ(discover({"test_pipe.py"}), Strings{});
}

// `would_lint` answers for one file what discovery answers for the whole tree: each entry of
// a project with hidden folders, ignore files, links and globs gets the same verdict both
// ways, from the project's root, from a folder below it and from a file named directly.
TEST_F(DiscoverTest, WouldLintAgreesWithDiscoveryOnEveryFile) {
  tree.git_init("project");
  tree.write("project/.gitignore", "tests/generated/\n*_gen.py\n");
  // This negated rule wins over *_gen.py from the folder above: keep_gen.py is discovered while
  // test_x_gen.py, which nothing rescues, is not.
  tree.write("project/tests/.ignore", "!keep_gen.py\n");
  tree.write("project/tests/data/.gitignore", "*\n");
  for (const char* file :
       {"tests/test_a.py", "tests/unit/test_b.py", "tests/helper.py", "tests/generated/test_g.py",
        "tests/test_x_gen.py", "tests/keep_gen.py", "tests/data/test_d.py",
        "tests/fixtures/test_f.py", "tests/.cache/test_c.py", "tests/.test_hidden.py",
        ".venv/lib/tests/test_v.py", "src/app.py", "src/test_app.py", "real/test_r.py"}) {
    tree.write(std::string("project/") + file);
  }
  // A walk that followed this link would list test_r.py a second time, below tests/linked; the
  // expected list has it under real alone.
  tree.symlink(tree.path("project/real").string(), "project/tests/linked");
  tree.symlink(tree.path("project/real/test_r.py").string(), "project/tests/test_link.py");
  ASSERT_EQ(::mkfifo(tree.path("project/tests/test_pipe.py").c_str(), 0600), 0);
  Result<FileSelection> selection = compile_file_selection(default_config());
  ASSERT_TRUE(selection);

  const Strings expected = {"project/real/test_r.py",  "project/src/test_app.py",
                            "project/tests/helper.py", "project/tests/keep_gen.py",
                            "project/tests/test_a.py", "project/tests/unit/test_b.py"};
  // Pinning the full list first matters, because the loop below proves only agreement and would
  // also pass if both sides were wrong in the same way.
  EXPECT_EQ(discover({"project"}), expected);
  for (const std::string target : {"project", "project/tests", "project/tests/unit/",
                                   "project/tests/test_a.py", "project/tests/fixtures/test_f.py"}) {
    const Strings found = discover({target});
    // The iterator yields directories, links and the pipe as well as files, so would_lint must
    // also refuse what is not a regular file. It does not descend into linked directories.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path("project"))) {
      const std::filesystem::path file = entry.path().lexically_relative(tree.root());
      const bool listed = std::ranges::find(found, file.string()) != found.end();
      EXPECT_EQ(would_lint(target, file, *selection), listed) << target << " " << file;
      // The same question with absolute paths must get the same verdict.
      EXPECT_EQ(would_lint(tree.path(target), entry.path(), *selection), listed)
          << target << " " << entry.path();
    }
  }
  // A file not saved yet is answered for as the regular file it will be.
  EXPECT_TRUE(would_lint("project", "project/tests/new/test_new.py", *selection));
  // The ignore rule for tests/generated/ applies by path, although this file does not exist.
  EXPECT_FALSE(would_lint("project", "project/tests/generated/test_new.py", *selection));
  // The path begins with project/ but resolves outside it: after project/../project/tests, the two
  // parent steps lead back to the root, leaving elsewhere/test_a.py.
  EXPECT_FALSE(
      would_lint("project", "project/../project/tests/../../elsewhere/test_a.py", *selection));
  // Unlike the file, the target has to exist.
  EXPECT_FALSE(would_lint("missing", "missing/tests/test_a.py", *selection));
}

class CollectTargetsTest : public DiscoverTest {
 protected:
  // Leaves the other three sources empty, so the result depends on files_from alone.
  Result<Paths> collect(const std::optional<std::string>& files_from) const {
    return collect_targets({}, {}, files_from, {});
  }
};

TEST_F(CollectTargetsTest, JoinsTheSourcesInOrder) {
  tree.write("list", "c\n");
  // The repeated a is kept: collecting only joins, and equal paths are merged later, by discovery.
  const Result<Paths> targets = collect_targets({"a", "a"}, {"b"}, "list", {"d"});
  ASSERT_TRUE(targets);
  EXPECT_EQ(*targets, (Paths{"a", "a", "b", "c", "d"}));
}

TEST_F(CollectTargetsTest, ListLinesAreTrimmedAndCommentsAndBlanksSkipped) {
  // Trimming comes before the test for a comment, so the indented one is skipped too. It removes
  // the carriage return, the tab and the wide space U+3000, but leaves the space inside a name.
  tree.write("list",
             "# a comment\n\n   \n  spaced path.py  \r\n\ttabbed.py\n"
             "wide\xE3\x80\x80\n  # indented comment\nlast_without_newline.py");
  const Result<Paths> targets = collect("list");
  ASSERT_TRUE(targets);
  EXPECT_EQ(*targets, (Paths{"spaced path.py", "tabbed.py", "wide", "last_without_newline.py"}));
}

TEST_F(CollectTargetsTest, StandardInputIsReadForADash) {
  const testing::ScopedStandardInput input("x.py\ny.py\n");
  const Result<Paths> targets = collect("-");
  ASSERT_TRUE(targets);
  EXPECT_EQ(*targets, (Paths{"x.py", "y.py"}));
}

TEST_F(CollectTargetsTest, ListFileMayBeAPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string_view list = "from_pipe.py\n";
  // The text fits in the pipe's buffer, so this write does not wait for a reader. The write end
  // must be closed before collecting, or the reader would never see the end of the input.
  ASSERT_EQ(::write(ends[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
  ::close(ends[1]);
  const Result<Paths> targets = collect("/dev/fd/" + std::to_string(ends[0]));
  ::close(ends[0]);
  ASSERT_TRUE(targets) << targets.error().text();
  EXPECT_EQ(*targets, Paths{"from_pipe.py"});
}

TEST_F(CollectTargetsTest, EmptySourcesGiveTheAbsoluteCurrentDirectory) {
  tree.write("empty_list", "# only a comment\n");
  const testing::ScopedStandardInput input("");
  // No list, empty standard input and a list with only a comment all count as having no targets.
  const std::optional<std::string> sources[] = {std::nullopt, "-", "empty_list"};
  for (const std::optional<std::string>& source : sources) {
    const Result<Paths> targets = collect(source);
    ASSERT_TRUE(targets);
    ASSERT_EQ(targets->size(), 1u);
    EXPECT_TRUE(targets->front().is_absolute());
    // Compared as files, not as text, since the temporary directory may be reached through a link
    // and then have two spellings.
    EXPECT_TRUE(std::filesystem::equivalent(targets->front(), tree.root()));
  }
}

TEST_F(CollectTargetsTest, UnreadableOrInvalidListsAreErrorsWithTheirContext) {
  // The byte E9 opens a multi-byte sequence in UTF-8, and the dot after it cannot continue one, so
  // the list is invalid.
  tree.write("latin1", "caf\xE9.py\n");
  tree.make_directory("dir");
  const std::pair<std::string, std::string> cases[] = {
      {"missing", "reading --files-from: No such file or directory"},
      {"dir", "reading --files-from: Is a directory"},
      {"latin1", "reading --files-from: stream did not contain valid UTF-8"},
  };
  for (const auto& [source, message] : cases) {
    const Result<Paths> targets = collect(source);
    ASSERT_FALSE(targets) << source;
    EXPECT_EQ(targets.error().text(), message);
  }
  // One bad line refuses the whole list, including the valid ok.py before it, and the message says
  // that the text came from stdin.
  const testing::ScopedStandardInput input("ok.py\ncaf\xE9.py\n");
  const Result<Paths> targets = collect("-");
  ASSERT_FALSE(targets);
  EXPECT_EQ(targets.error().text(),
            "reading --files-from stdin: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace quorvel

/*
 * Runs the pytest configuration reader against real files in temporary trees. In the table test,
 * each row writes one configuration and one linted file, reads the configuration back through
 * read_pytest_collection, and hands the result to uncollected, which names the glob left out and
 * the setting that proves it. The later tests nest configurations to pin which directory decides
 * and what an undecodable file does. Trees are built inside the test or loop pass that uses them,
 * so no state carries over.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "suggest/pytest_config.h"
#include "support/temp_tree.h"

namespace quorvel::suggest {
namespace {

// One row of the table. A `glob` of nullopt says nothing is left out, either because pytest
// collects the file or because no configuration is found; `evidence` is then not compared and
// stays empty.
struct Case {
  std::string file;
  std::string content;
  std::string relative;  // a linted file below the configuration's directory
  std::optional<std::string> glob;
  std::string evidence;
  // Rows where testpaths should exclude something need its target to exist, since a testpaths
  // entry that names nothing has no effect. The default lets the other rows omit the member.
  std::vector<std::string> folders = {};  // made in the tree besides the file's own
};

TEST(PytestCollection, EachFileLeavesOutWhatPytestDoesNotCollect) {
  const Case cases[] = {
      {"pytest.ini", "[pytest]\ntestpaths = tests\n", "tests/unit/test_a.py", std::nullopt, ""},
      {"pytest.ini",
       "[pytest]\ntestpaths = tests\n",
       "doc/examples/test_a.py",
       "doc/**",
       "`testpaths = tests` in pytest.ini:2",
       {"tests"}},
      {"pytest.ini",
       "[pytest]\ntestpaths = tests\n",
       "test_top.py",
       "test_top.py",
       "`testpaths = tests` in pytest.ini:2",
       {"tests"}},
      {"pytest.ini", "[pytest]\ntestpaths = src/*/tests\n", "src/pkg/tests/test_a.py", std::nullopt,
       ""},
      // The folder left out is the shallowest that holds nothing testpaths names.
      {"pytest.ini",
       "[pytest]\ntestpaths = tests/unit\n",
       "tests/integration/test_i.py",
       "tests/integration/**",
       "`testpaths = tests/unit` in pytest.ini:2",
       {"tests/unit"}},
      {"pytest.ini",
       "[pytest]\ntestpaths = tests/unit\n",
       "tests/test_top.py",
       "tests/test_top.py",
       "`testpaths = tests/unit` in pytest.ini:2",
       {"tests/unit"}},
      {"pytest.ini", "[pytest]\ntestpaths = tests/unit\n", "tests/unit/test_u.py", std::nullopt,
       ""},
      {"pytest.ini", "[pytest]\ntestpaths = ./tests/unit/\n", "tests/unit/test_u.py", std::nullopt,
       ""},
      {"pytest.ini", "[pytest]\ntestpaths = tests/u*\n", "tests/unit/test_u.py", std::nullopt, ""},
      {"pytest.ini",
       "[pytest]\ntestpaths = tests/u*\n",
       "tests/integration/test_i.py",
       "tests/integration/**",
       "`testpaths = tests/u*` in pytest.ini:2",
       {"tests/unit"}},
      {"pytest.ini",
       "[pytest]\ntestpaths = **/unit\n",
       "tests/integration/test_i.py",
       "tests/integration/**",
       "`testpaths = **/unit` in pytest.ini:2",
       {"tests/unit"}},
      // Paths that name nothing leave pytest collecting from where it runs.
      {"pytest.ini", "[pytest]\ntestpaths = missing\n", "tests/test_a.py", std::nullopt, ""},
      // A pytest.ini counts without a section, and pytest's own defaults then apply.
      {"pytest.ini", "", "build/lib/test_a.py", "build/**",
       "`norecursedirs` left at pytest's defaults"},
      {"pytest.ini", "", ".tox/py311/test_a.py", ".tox/**",
       "`norecursedirs` left at pytest's defaults"},
      {"pytest.ini", "[pytest]\nnorecursedirs =\n    example_scripts\n    *.egg\n",
       "testing/example_scripts/fixtures/test_a.py", "testing/example_scripts/**",
       "`norecursedirs = example_scripts *.egg` in pytest.ini:2"},
      {"pytest.ini", "[pytest]\nnorecursedirs = example_scripts\n", "build/test_a.py", std::nullopt,
       ""},
      {"pytest.ini", "[pytest]\nnorecursedirs = testing/example_scripts\n",
       "testing/example_scripts/test_a.py", "testing/example_scripts/**",
       "`norecursedirs = testing/example_scripts` in pytest.ini:2"},
      {"pytest.ini", "[pytest]\nnorecursedirs = testing/example_scripts\n",
       "other/example_scripts/test_a.py", std::nullopt, ""},
      {"pyproject.toml",
       "[tool.pytest.ini_options]\ntestpaths = [\"testing\"]\naddopts = "
       "\"--ignore=testing/slow\"\n",
       "testing/slow/test_a.py", "testing/slow/**",
       "`addopts = --ignore=testing/slow` in pyproject.toml:3"},
      {"pyproject.toml",
       "[tool.pytest.ini_options]\naddopts = [\"--ignore-glob\", \"*_live.py\"]\n",
       "tests/test_api_live.py", "*_live.py",
       "`addopts = --ignore-glob *_live.py` in pyproject.toml:2"},
      {"pyproject.toml",
       "[tool.pytest]\ntestpaths = [\"testing\"]\n",
       "bench/test_a.py",
       "bench/**",
       "`testpaths = testing` in pyproject.toml:2",
       {"testing"}},
      // pytest 9 reads [tool.pytest] itself before its ini_options table.
      {"pyproject.toml",
       "[tool.pytest]\ntestpaths = [\"testing\"]\n[tool.pytest.ini_options]\ntestpaths = "
       "[\"bench\"]\n",
       "bench/test_a.py",
       "bench/**",
       "`testpaths = testing` in pyproject.toml:2",
       {"testing"}},
      // A pyproject.toml without pytest's table is not pytest's configuration.
      {"pyproject.toml", "[project]\nname = \"x\"\n", "build/test_a.py", std::nullopt, ""},
      {"tox.ini",
       "[tox]\nenvlist = py311\n[pytest]\ntestpaths = tests\n",
       "doc/test_a.py",
       "doc/**",
       "`testpaths = tests` in tox.ini:4",
       {"tests"}},
      {"tox.ini", "[tox]\nenvlist = py311\n", "build/test_a.py", std::nullopt, ""},
      {"setup.cfg",
       "[metadata]\nname = x\n[tool:pytest]\ntestpaths: tests\n",
       "doc/test_a.py",
       "doc/**",
       "`testpaths = tests` in setup.cfg:4",
       {"tests"}},
  };
  for (const Case& c : cases) {
    // A fresh tree for each row: a `tests` folder left by an earlier row would change whether a
    // later testpaths names anything.
    const testing::TempTree tree;
    tree.write(c.file, c.content);
    tree.write(c.relative);
    for (const std::string& folder : c.folders) tree.make_directory(folder);
    // The same directory is both start and top, so the search cannot climb out of the tree and
    // pick up a configuration from the machine running the tests.
    const Result<std::optional<PytestCollection>> read =
        read_pytest_collection(tree.root(), tree.root());
    // ASSERT leaves the whole test at the first bad row, which keeps the dereference below from
    // touching a result that holds an error.
    ASSERT_TRUE(read) << read.error().text();
    const std::optional<PytestCollection>& collection = *read;
    // Derived instead of stored in the row: a pytest.ini counts even when empty, any other file
    // only if its text mentions pytest. The tox.ini row with just `envlist = py311` therefore
    // expects no configuration. A new row for an ignored file must not contain that word anywhere,
    // or this expectation turns true.
    const bool configured = c.file == "pytest.ini" || c.content.find("pytest") != std::string::npos;
    ASSERT_EQ(collection.has_value(), configured) << c.file << "\n" << c.content;
    // Rows without a configuration end here, so their glob is never looked at.
    if (!collection) continue;
    EXPECT_EQ(collection->root, tree.root());
    // The linted path is given relative to the collection's root, which the line above has just
    // pinned to the tree's root.
    const std::optional<Uncollected> left_out = uncollected(*collection, c.relative);
    ASSERT_EQ(left_out.has_value(), c.glob.has_value()) << c.content << c.relative;
    if (!left_out) continue;
    // Dereferencing `c.glob` is valid here because the ASSERT above made both optionals agree and
    // the one from uncollected holds a value.
    EXPECT_EQ(left_out->glob, *c.glob) << c.content;
    EXPECT_EQ(left_out->evidence, c.evidence) << c.content;
  }
}

TEST(PytestCollection, TheNearestFileWinsAndTheSearchStopsAtTheTop) {
  const testing::TempTree tree;
  tree.write("pytest.ini", "[pytest]\ntestpaths = a\n");
  tree.write("sub/tox.ini", "[pytest]\ntestpaths = b\n");
  const Result<std::optional<PytestCollection>> nearest =
      read_pytest_collection(tree.path("sub"), tree.root());
  // Two layers to check: the outer result tells whether reading failed, the inner optional whether
  // a configuration was found at all.
  ASSERT_TRUE(nearest && *nearest);
  EXPECT_EQ((*nearest)->root, tree.path("sub"));
  // Nothing is written under `other`, and with it as the top as well, the pytest.ini in the parent
  // is out of reach. The outcome is an empty optional, not an error.
  const Result<std::optional<PytestCollection>> none =
      read_pytest_collection(tree.path("other"), tree.path("other"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // This check takes one directory and does not climb: `other` answers false even though its
  // parent holds a pytest.ini.
  EXPECT_TRUE(holds_pytest_configuration(tree.path("sub")));
  EXPECT_FALSE(holds_pytest_configuration(tree.path("other")));
}

// A configuration pytest would take but that cannot be read stops the search with an error,
// instead of letting a configuration further up decide.
TEST(PytestCollection, AnUnreadableConfigurationIsAnError) {
  const testing::TempTree tree;
  tree.write("pytest.ini", "[pytest]\ntestpaths = a\n");
  // Byte E9 opens a three-byte sequence in UTF-8, and the newline after it cannot continue one, so
  // decoding fails. The valid pytest.ini above is what would be returned if the search went on
  // past the failure.
  tree.write("sub/pytest.ini", "[pytest]\ntestpaths = caf\xe9\n");
  const Result<std::optional<PytestCollection>> read =
      read_pytest_collection(tree.path("sub"), tree.root());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "reading " + tree.path("sub/pytest.ini").string() +
                                     ": stream did not contain valid UTF-8");
  // True means a configuration is present, not that it can be read, so a caller still has to
  // handle an error from read_pytest_collection.
  EXPECT_TRUE(holds_pytest_configuration(tree.path("sub")));
}

}  // namespace
}  // namespace quorvel::suggest

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "suggest/pytest_config.h"
#include "support/temp_tree.h"

namespace quorvel::suggest {
namespace {

struct Case {
  std::string file;
  std::string content;
  std::string relative;  // a linted file below the configuration's directory
  std::optional<std::string> glob;
  std::string evidence;
};

TEST(PytestCollection, EachFileLeavesOutWhatPytestDoesNotCollect) {
  const Case cases[] = {
      {"pytest.ini", "[pytest]\ntestpaths = tests\n", "tests/unit/test_a.py", std::nullopt, ""},
      {"pytest.ini", "[pytest]\ntestpaths = tests\n", "doc/examples/test_a.py", "doc/**",
       "`testpaths = tests` in pytest.ini:2"},
      {"pytest.ini", "[pytest]\ntestpaths = tests\n", "test_top.py", "test_top.py",
       "`testpaths = tests` in pytest.ini:2"},
      {"pytest.ini", "[pytest]\ntestpaths = src/*/tests\n", "src/pkg/tests/test_a.py", std::nullopt,
       ""},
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
      {"pyproject.toml",
       "[tool.pytest.ini_options]\ntestpaths = [\"testing\"]\naddopts = "
       "\"--ignore=testing/slow\"\n",
       "testing/slow/test_a.py", "testing/slow/**",
       "`addopts = --ignore=testing/slow` in pyproject.toml:3"},
      {"pyproject.toml",
       "[tool.pytest.ini_options]\naddopts = [\"--ignore-glob\", \"*_live.py\"]\n",
       "tests/test_api_live.py", "*_live.py",
       "`addopts = --ignore-glob *_live.py` in pyproject.toml:2"},
      // A pyproject.toml without pytest's table is not pytest's configuration.
      {"pyproject.toml", "[project]\nname = \"x\"\n", "build/test_a.py", std::nullopt, ""},
      {"tox.ini", "[tox]\nenvlist = py311\n[pytest]\ntestpaths = tests\n", "doc/test_a.py",
       "doc/**", "`testpaths = tests` in tox.ini:4"},
      {"tox.ini", "[tox]\nenvlist = py311\n", "build/test_a.py", std::nullopt, ""},
      {"setup.cfg", "[metadata]\nname = x\n[tool:pytest]\ntestpaths: tests\n", "doc/test_a.py",
       "doc/**", "`testpaths = tests` in setup.cfg:4"},
  };
  for (const Case& c : cases) {
    const testing::TempTree tree;
    tree.write(c.file, c.content);
    const std::optional<PytestCollection> collection =
        read_pytest_collection(tree.root(), tree.root());
    const bool configured = c.file == "pytest.ini" || c.content.find("pytest") != std::string::npos;
    ASSERT_EQ(collection.has_value(), configured) << c.file << "\n" << c.content;
    if (!collection) continue;
    EXPECT_EQ(collection->root, tree.root());
    const std::optional<Uncollected> left_out = uncollected(*collection, c.relative);
    ASSERT_EQ(left_out.has_value(), c.glob.has_value()) << c.content << c.relative;
    if (!left_out) continue;
    EXPECT_EQ(left_out->glob, *c.glob) << c.content;
    EXPECT_EQ(left_out->evidence, c.evidence) << c.content;
  }
}

TEST(PytestCollection, TheNearestFileWinsAndTheSearchStopsAtTheTop) {
  const testing::TempTree tree;
  tree.write("pytest.ini", "[pytest]\ntestpaths = a\n");
  tree.write("sub/tox.ini", "[pytest]\ntestpaths = b\n");
  const std::optional<PytestCollection> nearest =
      read_pytest_collection(tree.path("sub"), tree.root());
  ASSERT_TRUE(nearest);
  EXPECT_EQ(nearest->root, tree.path("sub"));
  EXPECT_FALSE(read_pytest_collection(tree.path("other"), tree.path("other")));
}

}  // namespace
}  // namespace quorvel::suggest

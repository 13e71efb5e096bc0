/*
 * Checks how quorvel finds, parses, validates and writes back its configuration. The fixture makes
 * a temporary tree the current directory, so tests can write `quorvel.toml` and `pyproject.toml`
 * files and load from relative start paths, which shows which file the upward walk settles on. The
 * later tests hand text straight to `parse_config_text`, where positions, warnings and error
 * wording can be checked without a file system. The last group drives `rule_registry()` and each
 * rule's setting rows through `format_config_toml` and back, so a newly registered rule or row is
 * covered without editing the test. Many expectations compare whole messages, so a change of
 * wording, column or warning order shows up here.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rules/qv003_no_assertion.h"
#include "rules/qv004_assertion_roulette.h"
#include "rules/qv005_mystery_guest.h"
#include "rules/qv006_patch_stack.h"
#include "rules/qv008_context_patch_stack.h"
#include "rules/registry.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using Strings = std::vector<std::string>;

// Configuration loaded inside a temporary tree, which is also the current directory.
class LoadConfigTest : public ::testing::Test {
 protected:
  // Must stay declared before `cwd`: members are built in declaration order and `cwd` reads
  // `tree.root()`. Destruction runs in reverse, so the scoped directory change ends before the
  // tree object goes.
  testing::TempTree tree;
  testing::ScopedCurrentDirectory cwd{tree.root()};

  // For starts that should load. A failure is recorded with the loader's message, then a
  // default-built Config is returned so the calling test runs on instead of dereferencing a failed
  // Result.
  Config load(const std::filesystem::path& start) const {
    Result<Config> config = load_config(start);
    EXPECT_TRUE(config) << config.error().text();
    return config ? *config : Config{};
  }

  // Counterpart of `load` for starts that should fail. If loading succeeds the expectation is
  // recorded as failed and an empty string comes back, since a successful Result has no error to
  // read.
  std::string error_of(const std::filesystem::path& start) const {
    Result<Config> config = load_config(start);
    EXPECT_FALSE(config);
    return config ? "" : config.error().text();
  }
};

TEST_F(LoadConfigTest, WithoutAnyFileEveryDefaultApplies) {
  const Config config = load(tree.root());
  const Config defaults = default_config();
  EXPECT_EQ(config.include, defaults.include);
  EXPECT_EQ(config.exclude, Strings{"**/fixtures/**"});
  EXPECT_TRUE(config.disabled_rules.empty());
  // The built-in set sizes are pinned here because `FieldsResolveIntoTheConfig` counts from them:
  // 32 helpers become 33 there, and 7 pure callees become 8.
  EXPECT_EQ(config.settings.of<Qv003Settings>().assert_helpers.size(), 32u);
  EXPECT_EQ(config.settings.of<Qv005Settings>().pure_callees.size(), 7u);
  EXPECT_EQ(config.settings.of<Qv004Settings>().max_asserts, 4u);
  EXPECT_EQ(config.settings.of<Qv006Settings>().max_patches, 3u);
  EXPECT_EQ(config.settings.of<Qv008Settings>().max_patches, 3u);
  EXPECT_TRUE(config.settings.of<Qv003Settings>().exempt_fixtures.empty());
  EXPECT_EQ(config.settings.of<Qv005Settings>().allowed_hosts, Strings{});
  EXPECT_EQ(config.settings.of<Qv005Settings>().absolute_paths, AbsolutePaths::Any);
  EXPECT_TRUE(config.settings.of<Qv005Settings>().docstrings);
}

TEST_F(LoadConfigTest, QuorvelTomlWinsOverPyprojectInTheSameDirectory) {
  // Different numbers in the two files, both unlike the default of 4, tell apart three outcomes: 6
  // for this file, 9 for the other and 4 if neither was read.
  tree.write("quorvel.toml", "[rules.QV004]\nmax_asserts = 6\n");
  tree.write("pyproject.toml", "[tool.quorvel.rules.QV004]\nmax_asserts = 9\n");
  EXPECT_EQ(load("").settings.of<Qv004Settings>().max_asserts, 6u);
}

TEST_F(LoadConfigTest, NearestConfigurationWinsAndPyprojectWithoutTableIsPassedOver) {
  tree.write("pyproject.toml", "[tool.quorvel.rules.QV004]\nmax_asserts = 9\n");
  tree.write("a/quorvel.toml", "[rules.QV004]\nmax_asserts = 7\n");
  // This file is closer to the start than `a/quorvel.toml` but has no `[tool.quorvel]` table, so
  // it does not count as configuration and the walk goes on up to the 7.
  tree.write("a/b/pyproject.toml", "[project]\nname = \"x\"\n[tool.black]\nline-length = 99\n");
  tree.make_directory("a/b/c");
  EXPECT_EQ(load("a/b/c").settings.of<Qv004Settings>().max_asserts, 7u);
  // Candidates are formed lexically but opened as written: a/b/../.. is the current directory.
  EXPECT_EQ(load("a/b/../..").settings.of<Qv004Settings>().max_asserts, 9u);
  // Neither `x/y` nor `x` exists. The walk still climbs through their names to the current
  // directory and finds the 9 there, so a start path need not exist.
  EXPECT_EQ(load("x/y").settings.of<Qv004Settings>().max_asserts, 9u);
}

TEST_F(LoadConfigTest, EmptyFileStopsTheWalkWithDefaults) {
  tree.write("quorvel.toml", "[rules.QV004]\nmax_asserts = 9\n");
  // A configuration file counts by being there, not by what it sets. The empty file ends the walk,
  // and nothing is merged from the parent, so the result is the default 4 and not the 9 above it.
  tree.write("sub/quorvel.toml", "");
  // The same holds for a pyproject whose `[tool.quorvel]` table is present but empty: the table
  // alone is enough to stop the walk.
  tree.write("other/pyproject.toml", "[tool.quorvel]\n");
  EXPECT_EQ(load("sub").settings.of<Qv004Settings>().max_asserts, 4u);
  EXPECT_EQ(load("other").settings.of<Qv004Settings>().max_asserts, 4u);
}

TEST_F(LoadConfigTest, WalkIsLexicalAndNeverResolvesLinks) {
  tree.write("quorvel.toml", "[rules.QV004]\nmax_asserts = 5\n");
  tree.write("elsewhere/quorvel.toml", "[rules.QV004]\nmax_asserts = 8\n");
  tree.make_directory("elsewhere/dir");
  // The parent of `link` by name is the current directory, which holds 5. The parent of the
  // directory it points to is `elsewhere`, which holds 8. Getting 8 would mean that the link had
  // been resolved.
  tree.symlink(tree.path("elsewhere/dir").string(), "link");
  EXPECT_EQ(load("link").settings.of<Qv004Settings>().max_asserts, 5u);
}

TEST_F(LoadConfigTest, BareStartPathExaminesOnlyTheCurrentDirectory) {
  tree.write("quorvel.toml", "[rules.QV004]\nmax_asserts = 5\n");
  tree.make_directory("sub");
  // A local object, so it is destroyed when the test body ends, before the fixture's `cwd`. The
  // two directory changes are thus undone in the reverse of the order they were made.
  const testing::ScopedCurrentDirectory inner(tree.path("sub"));
  // An empty start has no parent by name, so the walk ends in `sub` with the default 4, although
  // the real parent directory holds a 5. Writing `..` names that parent outright.
  EXPECT_EQ(load("").settings.of<Qv004Settings>().max_asserts, 4u);
  EXPECT_EQ(load("..").settings.of<Qv004Settings>().max_asserts, 5u);
}

TEST_F(LoadConfigTest, FieldsResolveIntoTheConfig) {
  tree.write("quorvel.toml", R"(
unknown_top = 1
include = []
[rules.qv004]
max_asserts = 6
[rules.QV002]
enabled = false
[rules.QV001]
enabled = true
[rules.QV003]
extra_helpers = ["check_it", "assertTrue", "check_it"]
unknown = "x"
[rules.QV005]
allowed_prefixes = ["", "/srv/data"]
extra_pure_callees = ["parse_url"]
[rules.QV006]
max_patches = 0
[rules.QV008]
max_patches = 10
[rules.QV009]
enabled = "not even a boolean"
)");
  // The load must succeed although `[rules.QV009]` gives `enabled` a string: no rule has that code
  // here, so its table is passed over without checking the types inside.
  const Config config = load("");
  // An explicit empty list replaces the default globs, whereas `exclude`, which the file leaves
  // out, keeps its default. Empty and absent are different answers.
  EXPECT_EQ(config.include, Strings{});
  EXPECT_EQ(config.exclude, Strings{"**/fixtures/**"});
  // Rule tables are matched by exact case. The 6 sits under `qv004`, so QV004 keeps its default of
  // 4.
  EXPECT_EQ(config.settings.of<Qv004Settings>().max_asserts, 4u);
  // `enabled = true` on QV001 adds nothing, as that rule is on already; the set holds just the
  // rule that was turned off.
  EXPECT_EQ(config.disabled_rules, NameSet{"QV002"});
  // Three entries add one name: `check_it` is listed twice and counts once, and `assertTrue` is
  // already among the 32 built-in helpers, giving 33.
  EXPECT_EQ(config.settings.of<Qv003Settings>().assert_helpers.size(), 33u);
  EXPECT_TRUE(config.settings.of<Qv003Settings>().assert_helpers.contains("check_it"));
  // The empty prefix is dropped, not rejected. Kept, it would be a prefix of every path.
  EXPECT_EQ(config.settings.of<Qv005Settings>().allowed_prefixes, Strings{"/srv/data"});
  EXPECT_EQ(config.settings.of<Qv005Settings>().pure_callees.size(), 8u);
  EXPECT_TRUE(config.settings.of<Qv005Settings>().pure_callees.contains("parse_url"));
  // Zero is a valid limit and must not be taken for "not set", which would give 3. QV006 and QV008
  // both call their key `max_patches`, so the differing values also show that the two are stored
  // apart.
  EXPECT_EQ(config.settings.of<Qv006Settings>().max_patches, 0u);
  EXPECT_EQ(config.settings.of<Qv008Settings>().max_patches, 10u);
}

TEST_F(LoadConfigTest, PrecisionSettingsResolveIntoTheConfig) {
  tree.write("pyproject.toml", R"([tool.quorvel.rules.QV003]
exempt_fixtures = ["benchmark", "snapshot"]
[tool.quorvel.rules.QV005]
allowed_hosts = ["Example.COM", "localhost.", "a.example.org"]
absolute_paths = "system"
docstrings = false
)");
  const Config config = load("");
  EXPECT_EQ(config.settings.of<Qv003Settings>().exempt_fixtures,
            (NameSet{"benchmark", "snapshot"}));
  // Hosts are normalised on reading: letters go to lower case and one trailing dot is removed,
  // while the order of the list stays. `Example.COM` becomes `example.com` and `localhost.`
  // becomes `localhost`.
  EXPECT_EQ(config.settings.of<Qv005Settings>().allowed_hosts,
            (Strings{"example.com", "localhost", "a.example.org"}));
  EXPECT_EQ(config.settings.of<Qv005Settings>().absolute_paths, AbsolutePaths::System);
  EXPECT_FALSE(config.settings.of<Qv005Settings>().docstrings);

  // Both accepted words are tried through the text entry point. As `any` is also the default, its
  // pass shows that the word is accepted, while `system` shows that the value is stored.
  for (const auto& [text, expected] :
       {std::pair{"\"any\"", AbsolutePaths::Any}, std::pair{"\"system\"", AbsolutePaths::System}}) {
    const Result<Config> chosen =
        parse_config_text("[rules.QV005]\nabsolute_paths = " + std::string(text) + "\n", "q.toml");
    // A fatal assertion, because the next line dereferences the Result.
    ASSERT_TRUE(chosen) << chosen.error().text();
    EXPECT_EQ(chosen->settings.of<Qv005Settings>().absolute_paths, expected) << text;
  }
}

TEST_F(LoadConfigTest, PyprojectTableIsReadUnderTool) {
  tree.write(
      "pyproject.toml",
      "[tool.quorvel]\nexclude = [\"gen/**\"]\n[tool.quorvel.rules.QV007]\nenabled = false\n");
  const Config config = load("");
  EXPECT_EQ(config.exclude, Strings{"gen/**"});
  EXPECT_EQ(config.disabled_rules, NameSet{"QV007"});
}

// One faulty file and the error it must give. The name matters as much as the content, since it
// decides whether keys are read from the top level or under `tool.quorvel`, and the full key path
// appears in the message.
struct BadFile {
  std::string name;
  std::string content;
  std::string message;  // after "parsing {file}: "
};

TEST_F(LoadConfigTest, WrongShapesAreParseErrorsNamingTheFile) {
  // Positions point at the offending value, counted from 1: in `max_patches = -1` the key and ` =
  // ` take 14 columns, so the value is at 15. Inside a list it is the element that counts, so the
  // 1 in `exclude = ["a", 1]` is at 17. A table standing where a value belongs is reported at its
  // opening bracket. Control characters in a quoted value come back as escapes, so an escape
  // sequence in a configuration file does not reach the terminal raw.
  const BadFile cases[] = {
      {"quorvel.toml", "[rules.QV006]\nmax_patches = -1\n",
       "invalid value -1 for `rules.QV006.max_patches` at line 2, column 15: expected a "
       "non-negative integer"},
      {"quorvel.toml", "[rules.QV004]\nmax_asserts = 1.5\n",
       "invalid type a float for `rules.QV004.max_asserts` at line 2, column 15: expected a "
       "non-negative integer"},
      {"quorvel.toml", "include = \"tests\"\n",
       "invalid type a string for `include` at line 1, column 11: expected a sequence of strings"},
      {"quorvel.toml", "exclude = [\"a\", 1]\n",
       "invalid type an integer for `exclude` at line 1, column 17: expected a string in the "
       "sequence"},
      {"quorvel.toml", "rules = 5\n",
       "invalid type an integer for `rules` at line 1, column 9: expected struct RawRules"},
      {"quorvel.toml", "[rules]\nQV004 = true\n",
       "invalid type a boolean for `rules.QV004` at line 2, column 9: expected struct RawQv004"},
      {"quorvel.toml", "[rules.QV002.enabled]\n",
       "invalid type a table for `rules.QV002.enabled` at line 1, column 1: expected a boolean"},
      {"pyproject.toml", "tool = 1\n",
       "invalid type an integer for `tool` at line 1, column 8: expected struct PyprojectTool"},
      {"pyproject.toml", "[tool]\nquorvel = \"on\"\n",
       "invalid type a string for `tool.quorvel` at line 2, column 11: expected struct RawConfig"},
      {"pyproject.toml", "[tool.quorvel.rules.QV003]\nextra_helpers = \"x\"\n",
       "invalid type a string for `tool.quorvel.rules.QV003.extra_helpers` at line 2, column 17: "
       "expected a sequence of strings"},
      {"quorvel.toml", "baseline = [\"b.json\"]\n",
       "invalid type an array for `baseline` at line 1, column 12: expected a string"},
      {"pyproject.toml", "[tool.quorvel]\nbaseline = \"\"\n",
       "invalid value \"\" for `tool.quorvel.baseline` at line 2, column 12: expected a "
       "non-empty string"},
      {"quorvel.toml", "baseline = \"bl.json\\u0000junk\"\n",
       "invalid value \"bl.json\\u0000junk\" for `baseline` at line 1, column 12: expected a "
       "path without a NUL character"},
      {"quorvel.toml", "[rules.QV003]\nexempt_fixtures = \"benchmark\"\n",
       "invalid type a string for `rules.QV003.exempt_fixtures` at "
       "line 2, column 19: expected a "
       "sequence of strings"},
      {"quorvel.toml", "[rules.QV005]\nallowed_hosts = \"example.com\"\n",
       "invalid type a string for `rules.QV005.allowed_hosts` at line "
       "2, column 17: expected a "
       "sequence of strings"},
      {"quorvel.toml", "[rules.QV005]\nallowed_hosts = [\"example.com\", \"\"]\n",
       "invalid value \"\" for `rules.QV005.allowed_hosts` at line 2, "
       "column 33: expected a host "
       "name, not empty and without \"/\", \":\" or \"@\""},
      {"quorvel.toml", "[rules.QV005]\nallowed_hosts = [\"..\"]\n",
       "invalid value \"..\" for `rules.QV005.allowed_hosts` at line "
       "2, column 18: expected a host "
       "name, not empty and without \"/\", \":\" or \"@\""},
      {"quorvel.toml", "[rules.QV005]\nallowed_hosts = [\"https://example.com\"]\n",
       "invalid value \"https://example.com\" for "
       "`rules.QV005.allowed_hosts` at line 2, column "
       "18: expected a host name, not empty and without \"/\", \":\" or \"@\""},
      {"quorvel.toml", "[rules.QV005]\nallowed_hosts = [\"localhost:8000\"]\n",
       "invalid value \"localhost:8000\" for "
       "`rules.QV005.allowed_hosts` at line 2, column 18: "
       "expected a host name, not empty and without \"/\", \":\" or \"@\""},
      {"quorvel.toml", "[rules.QV005]\nallowed_hosts = [\"me@example.com\"]\n",
       "invalid value \"me@example.com\" for "
       "`rules.QV005.allowed_hosts` at line 2, column 18: "
       "expected a host name, not empty and without \"/\", \":\" or \"@\""},
      {"quorvel.toml", "[rules.QV005]\nallowed_hosts = [1]\n",
       "invalid type an integer for `rules.QV005.allowed_hosts` at "
       "line 2, column 18: expected a "
       "string in the sequence"},
      {"pyproject.toml", "[tool.quorvel.rules.QV005]\nabsolute_paths = \"System\"\n",
       "invalid value \"System\" for "
       "`tool.quorvel.rules.QV005.absolute_paths` at line 2, column "
       "18: expected \"any\" or \"system\""},
      {"quorvel.toml", "[rules.QV005]\nabsolute_paths = \"\\u001b]0;x\\u0007\"\n",
       "invalid value \"\\u001B]0;x\\u0007\" for "
       "`rules.QV005.absolute_paths` at line 2, column "
       "18: expected \"any\" or \"system\""},
      {"quorvel.toml", "[rules.QV005]\nabsolute_paths = true\n",
       "invalid type a boolean for `rules.QV005.absolute_paths` at "
       "line 2, column 18: expected a "
       "string"},
      {"quorvel.toml", "[rules.QV005]\ndocstrings = \"false\"\n",
       "invalid type a string for `rules.QV005.docstrings` at line 2, "
       "column 14: expected a "
       "boolean"},
  };
  for (const BadFile& bad : cases) {
    // A new tree for each case. In a shared one, a `quorvel.toml` left by an earlier case would
    // win over the `pyproject.toml` of a later one and hide its error.
    const testing::TempTree case_tree;
    case_tree.write(bad.name, bad.content);
    // The start is absolute, so the file is named by its absolute path; relative starts give
    // relative names, as in the next test.
    EXPECT_EQ(error_of(case_tree.root()),
              "parsing " + case_tree.path(bad.name).string() + ": " + bad.message);
  }
}

TEST_F(LoadConfigTest, MalformedTomlIsFatalEvenInAPyprojectWithoutTheTable) {
  tree.write("quorvel.toml", "[rules.QV004]\nmax_asserts = 5\n");
  // The header lacks its closing bracket, so the parser cannot tell whether the file has a quorvel
  // table. Loading stops with an error instead of passing the file over and using the valid 5 in
  // the parent.
  tree.write("sub/pyproject.toml", "[project\nname = 1\n");
  const std::string message = error_of("sub");
  EXPECT_TRUE(message.starts_with("parsing sub/pyproject.toml: ")) << message;
  // `[project` fills columns 1 to 8, so the missing bracket is noticed at column 9.
  EXPECT_TRUE(message.ends_with("at line 1, column 9")) << message;
}

TEST_F(LoadConfigTest, NonUtf8FileIsAReadError) {
  // 0xE9 on its own opens a multi-byte UTF-8 sequence that the following newline breaks off. It
  // stands in a comment, which shows that the whole text is checked and not just keys and values.
  tree.write("quorvel.toml", "# caf\xE9\n");
  EXPECT_EQ(error_of(""), "reading quorvel.toml: stream did not contain valid UTF-8");
}

TEST_F(LoadConfigTest, BaselineIsRelativeToTheConfigurationFile) {
  tree.write("a/quorvel.toml", "baseline = \"quorvel-baseline.json\"\n");
  tree.write("b/pyproject.toml", "[tool.quorvel]\nbaseline = \"../known/b.json\"\n");
  tree.write("c/quorvel.toml", "baseline = \"/srv/b.json\"\n");
  tree.write("d/quorvel.toml", "");
  // The baseline is joined to the folder of the file that sets it, here `a`, not to the start path
  // `a/tests` or the current directory.
  EXPECT_EQ(load("a/tests").baseline, std::filesystem::path("a/quorvel-baseline.json"));
  // The `..` stays in the result. Paths compare element by element, so a tidied `known/b.json`
  // would not be equal to this.
  EXPECT_EQ(load(tree.path("b")).baseline, tree.path("b/../known/b.json"));
  EXPECT_EQ(load("c").baseline, std::filesystem::path("/srv/b.json"));
  // No baseline set gives an empty optional, which is distinct from an empty path; an empty string
  // in the file is an error.
  EXPECT_EQ(load("d").baseline, std::nullopt);
}

TEST_F(LoadConfigTest, DirectoryInPlaceOfAFileIsPassedOver) {
  // A directory bearing the file's name is no candidate and no read error either, so the walk
  // continues to the 5 in the parent.
  tree.make_directory("sub/quorvel.toml");
  tree.write("quorvel.toml", "[rules.QV004]\nmax_asserts = 5\n");
  EXPECT_EQ(load("sub").settings.of<Qv004Settings>().max_asserts, 5u);
}

TEST_F(LoadConfigTest, StartPathIsTheParentOfARegularFile) {
  tree.write("tests/test_a.py");
  tree.write("test_b.py");
  // What is on disk decides, not the look of the name. An existing regular file gives its parent,
  // which for a bare file name is the empty path. A directory stays as it is, and so does a
  // missing path, even one ending in `.py`.
  const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
      {"tests/test_a.py", "tests"},
      {"test_b.py", ""},
      {"tests", "tests"},
      {"missing/test_c.py", "missing/test_c.py"},
  };
  for (const auto& [target, start] : cases) EXPECT_EQ(config_start_path(target), start) << target;
}

TEST(ParseConfigText, ReadsTheTextAsAQuorvelToml) {
  const Result<Config> config = parse_config_text(
      "[rules.QV004]\nmax_asserts = 0\n[rules.QV007]\nenabled = false\n", "q.toml");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->settings.of<Qv004Settings>().max_asserts, 0u);
  EXPECT_TRUE(config->disabled_rules.contains("QV007"));

  // Just the start of each message is compared, leaving the parser's own wording free. Text that
  // is not UTF-8 is reported as "parsing" here, whereas the file loader says "reading".
  const std::pair<std::string, std::string> bad[] = {
      {"[rules\n", "parsing q.toml: "},
      {"rules = 5\n", "parsing q.toml: invalid type an integer for `rules`"},
      {"# caf\xE9\n", "parsing q.toml: stream did not contain valid UTF-8"},
  };
  for (const auto& [text, message] : bad) {
    const Result<Config> failed = parse_config_text(text, "q.toml");
    // Fatal, because `error()` is read next and a successful Result has none.
    ASSERT_FALSE(failed) << text;
    EXPECT_TRUE(failed.error().text().starts_with(message)) << failed.error().text();
  }
}

// `extend_rules` switches on every rule of the families it names, unless a rule's own table
// turns it off; the resolved configuration writes it back, and a family that no rule has is an
// error, so that a typo does not leave the family off.
TEST(ParseConfigText, ExtendRulesSwitchesOnAFamily) {
  // Lists the codes that would run, in registry order. The results are compared as vectors, so the
  // order of registration is part of what these expectations fix.
  const auto runs = [](const Config& config) {
    std::vector<std::string> codes;
    for (const Rule* rule : rule_registry()) {
      if (runs_under(*rule, config)) codes.emplace_back(rule->code());
    }
    return codes;
  };
  const std::vector<std::string> eight = {"QV001", "QV002", "QV003", "QV004",
                                          "QV005", "QV006", "QV007", "QV008"};
  EXPECT_EQ(runs(default_config()), eight);
  // A rule that is off by default is left out of the written defaults altogether, instead of being
  // written as disabled.
  EXPECT_EQ(format_config_toml(default_config()).find("QV101"), std::string::npos);

  const Result<Config> family = parse_config_text(
      "extend_rules = [\"false-green\"]\n[rules.QV103]\nenabled = false\n", "q.toml");
  ASSERT_TRUE(family) << family.error().text();
  std::vector<std::string> expected = eight;
  // QV103 is missing from the family: its own `enabled = false` wins over `extend_rules`.
  expected.insert(expected.end(), {"QV101", "QV102", "QV104", "QV105", "QV106"});
  EXPECT_EQ(runs(*family), expected);
  // The written text has both the family name and an explicit `enabled` for its rules. Reading it
  // back must give the same rules, including the one held off.
  const std::string written = format_config_toml(*family);
  EXPECT_NE(written.find("extend_rules = [ 'false-green' ]\n"), std::string::npos) << written;
  EXPECT_NE(written.find("[rules.QV101]\nenabled = true\n"), std::string::npos) << written;
  EXPECT_NE(written.find("[rules.QV103]\nenabled = false\n"), std::string::npos) << written;
  const Result<Config> read_back = parse_config_text(written, "q.toml");
  ASSERT_TRUE(read_back) << read_back.error().text();
  EXPECT_EQ(runs(*read_back), runs(*family));

  // A rule outside the default set can also be switched on alone by its own table, without
  // bringing in the rest of its family.
  const Result<Config> one = parse_config_text("[rules.QV104]\nenabled = true\n", "q.toml");
  ASSERT_TRUE(one) << one.error().text();
  expected = eight;
  expected.emplace_back("QV104");
  EXPECT_EQ(runs(*one), expected);

  const Result<Config> typo = parse_config_text("extend_rules = [\"false-greens\"]\n", "q.toml");
  ASSERT_FALSE(typo);
  EXPECT_EQ(typo.error().text(),
            "parsing q.toml: invalid value \"false-greens\" for `extend_rules` at line 1, column "
            "17: expected the name of a family of rules, such as \"false-green\"");
}

// Keys that no setting has are read past, and each is noted with where it stands and the
// key most likely meant: a typo must not leave a setting at its default without a word.
TEST(ParseConfigText, NotesUnknownKeysWithTheKeyMeant) {
  const Result<Config> config = parse_config_text(
      "exlude = [\"x\"]\ninclude = [\"**/t_*.py\"]\n[rules.QV003]\nenabeld = false\n"
      "extra_helpers = [\"check\"]\n[rules.QV009]\nenabled = false\n[rules.qv004]\n"
      "max_asserts = 1\n[rules.QV004]\nmax_assert = 2\n[other]\nx = 1\n",
      "q.toml");
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->include, std::vector<std::string>{"**/t_*.py"});
  EXPECT_TRUE(config->settings.of<Qv003Settings>().assert_helpers.contains("check"));
  // Neither the 1 under the lower-case table nor the 2 under the misspelt key reaches the setting.
  EXPECT_EQ(config->settings.of<Qv004Settings>().max_asserts, 4u);
  EXPECT_EQ(config->warnings,
            (std::vector<std::string>{
                "q.toml: unknown key `exlude` at line 1, column 1 (did you mean `exclude`?)",
                "q.toml: unknown key `other` at line 12, column 2",
                "q.toml: unknown key `rules.QV009` at line 6, column 8",
                "q.toml: unknown key `rules.qv004` at line 8, column 8 (did you mean "
                "`rules.QV004`?)",
                "q.toml: unknown key `rules.QV003.enabeld` at line 4, column 1 (did you mean "
                "`rules.QV003.enabled`?)",
                "q.toml: unknown key `rules.QV004.max_assert` at line 11, column 1 (did you mean "
                "`rules.QV004.max_asserts`?)",
            }));
  // The counterpart: a file with known keys alone must give no warnings, or the notes would lose
  // their use.
  const Result<Config> clean = parse_config_text("[rules.QV005]\ndocstrings = false\n", "q.toml");
  ASSERT_TRUE(clean) << clean.error().text();
  EXPECT_TRUE(clean->warnings.empty());
}

// A value that is valid but can match nothing is noted where it stands: a host pattern, for
// hosts are names, and an empty fixture name.
TEST(ParseConfigText, NotesValuesThatMatchNothing) {
  const Result<Config> config = parse_config_text(
      "[rules.QV005]\nallowed_hosts = [\"*.com\", \"example.org.\", \"a b\", \"b\u00fcro.de\"]\n"
      "[rules.QV003]\nexempt_fixtures = [\"\", \"benchmark\"]\n",
      "q.toml");
  ASSERT_TRUE(config) << config.error().text();
  const std::string host =
      " matches nothing: a host name holds no such character (entries are "
      "names, not patterns)";
  // The fixture note precedes the host notes although it stands on a later line, because QV003 is
  // handled before QV005. The trailing dot of `example.org.` and the non-ASCII letter draw no
  // note.
  EXPECT_EQ(config->warnings, (std::vector<std::string>{
                                  "q.toml: `\"\"` in `rules.QV003.exempt_fixtures` at "
                                  "line 4, column 20 matches "
                                  "nothing: no fixture has an empty name",
                                  "q.toml: `\"*.com\"` in `rules.QV005.allowed_hosts` "
                                  "at line 2, column 18" +
                                      host,
                                  "q.toml: `\"a b\"` in `rules.QV005.allowed_hosts` at "
                                  "line 2, column 43" +
                                      host,
                              }));
  // A note does not remove the value: `*.com` and `a b` remain in the list beside the normalised
  // `example.org`.
  EXPECT_EQ(config->settings.of<Qv005Settings>().allowed_hosts,
            (std::vector<std::string>{"*.com", "example.org", "a b", "b\u00fcro.de"}));
}

// Characters where TOML allows only its own syntax (letters and spaces beyond ASCII, a
// bracket that opens no key) end the parse with an error naming the line, never with
// undefined behaviour or an assertion in the parser.
TEST(ParseConfigText, CharactersOutsideTheSyntaxAreAParseError) {
  // The bytes written as escapes are valid UTF-8, so these inputs pass the encoding check and
  // reach the TOML parser itself. A position counts characters before the fault: `max_asserts`
  // takes 11 columns, so the no-break space after it is at 12.
  const std::pair<std::string, std::string> cases[] = {
      {"[tool\xC5\xBC]\n", "at line 1, column 6"},
      {"[rules.QV003]\n[)ules.QV004]\n", "at line 2, column 2"},
      {"[rules.QV004]\nmax_asserts = 5 \xC3\xA9\n", "at line 2, column 17"},
      {"[rules.QV004]\nmax_asserts\xC2\xA0= 5\n", "at line 2, column 12"},
      {"\xE3\x80\x80[rules.QV004]\n", "at line 1, column 1"},
  };
  for (const auto& [text, position] : cases) {
    const Result<Config> failed = parse_config_text(text, "q.toml");
    ASSERT_FALSE(failed) << text;
    EXPECT_TRUE(failed.error().text().starts_with("parsing q.toml: ")) << failed.error().text();
    EXPECT_TRUE(failed.error().text().ends_with(position)) << failed.error().text();
  }
}

// Each rule's table names each of its settings once, and none is called `enabled`.
TEST(RuleSettingRows, KeysAreUniqueWithinEachRule) {
  for (const Rule* rule : rule_registry()) {
    // Made afresh for each rule, as two rules may share a key, such as `max_patches`. Starting
    // with `enabled` makes a setting of that name fail as a duplicate, since each rule table
    // already uses that key to turn the rule on or off.
    std::set<std::string_view> keys = {"enabled"};
    for (const SettingRow& row : rule->settings()) {
      EXPECT_TRUE(keys.insert(row.key).second) << rule->code() << "." << row.key;
    }
  }
}

// A value other than the default, of the row's type, that its checks accept and keep as
// written.
SettingValue changed_value(const SettingRow& row, const SettingValue& defaults) {
  // `defaults` must hold the alternative that belongs to the row's type, or `std::get` throws.
  // Both list-like types share one case because their values are held as a vector of strings.
  switch (row.type) {
    case SettingType::Count:
      return std::get<std::uint64_t>(defaults) + 7;
    case SettingType::Names:
    case SettingType::List:
      // Chosen to come through the host check unaltered: lower case, no trailing dot, and none of
      // `/`, `:` or `@`. A value that is normalised on reading would differ from the one written.
      return std::vector<std::string>{"example.org"};
    case SettingType::Boolean:
      return !std::get<bool>(defaults);
    case SettingType::Choice:
      // Takes the last word unless that is the default, and then the first. The result differs
      // from the default as long as the first and last words differ.
      return std::string(row.words.back() == std::get<std::string>(defaults) ? row.words.front()
                                                                             : row.words.back());
  }
  // Reached by a type without a case above. The unchanged value then fails the ASSERT_NE in the
  // test below, so a new setting type cannot go untested unnoticed.
  return defaults;
}

// What `format_config_toml` writes for a setting, the reader reads back into the same member,
// for every row of every rule.
TEST(RuleSettingRows, EverySettingIsReadBackAsItIsWritten) {
  for (const Rule* rule : rule_registry()) {
    for (const SettingRow& row : rule->settings()) {
      const std::string name = std::string(rule->code()) + "." + std::string(row.key);
      // Fresh defaults for each row, so a failure points to one setting and not to a mixture of
      // earlier changes.
      Config config = default_config();
      const SettingValue defaults = row.value(row, config.settings);
      row.apply(row, config.settings, changed_value(row, defaults));
      // Fetched through the row again, not taken from `changed_value`, so the comparison uses the
      // value as the configuration holds it after `apply`.
      const SettingValue written = row.value(row, config.settings);
      // Without a real change the round trip would prove nothing, as a setting lost in writing
      // would read back as its default and still match.
      ASSERT_NE(written, defaults) << name;
      const std::string text = format_config_toml(config);
      const Result<Config> read = parse_config_text(text, "quorvel.toml");
      ASSERT_TRUE(read) << name << ": " << read.error().text();
      // A warning here would mean that the writer uses a key the reader does not know, or writes a
      // value that can match nothing.
      EXPECT_TRUE(read->warnings.empty()) << name;
      EXPECT_EQ(row.value(row, read->settings), written) << name;
      // Writing the reread configuration must give identical text, which also catches a change to
      // some setting other than the one under test.
      EXPECT_EQ(format_config_toml(*read), text) << name;
    }
  }
}

}  // namespace
}  // namespace quorvel

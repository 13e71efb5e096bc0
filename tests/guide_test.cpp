/*
 * Pins down how a guide topic is chosen from the files of a repository and what text each topic
 * renders to. The line matcher is fed single lines of text, while the topic choice runs against
 * real directory trees built for the purpose, with a directory or file called .git marking where
 * the search ends. The rendering tests then check the exact start and end of each text and a list
 * of passages inside it. Each test that needs a tree builds its own, so the tests share no state
 * and can run in any order.
 */
#include "docs/guide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace quorvel {
namespace {

using testing::TempTree;

TEST(NamesTheHook, ReadsOneLineOfText) {
  // Quotes, nested list dashes, a missing space after the colon, a trailing carriage return and a
  // trailing comment are all tolerated. A suffix is accepted after a hyphen, as in quorvel-staged,
  // but quorvelish is a different word. The key matters too: the same value under name does not
  // count, nor does a repository mentioned only after a # sign.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"    - id: quorvel", true},
      {"- id: 'quorvel'", true},
      {"  - id: \"quorvel-staged\"", true},
      {"- - id: quorvel", true},
      {"id:quorvel", true},
      {"    - id: quorvel\r", true},
      {"    - id: quorvel  # the linter", true},
      {"-   repo: https://github.com/brenot/quorvel", true},
      {"repo: https://example.org/mirror  # was brenot/quorvel", false},
      {"# - id: quorvel", false},
      {"    - id: quorvelish", false},
      {"    - id: ruff", false},
      {"    - name: quorvel", false},
      {"", false},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(names_the_hook(line), expected) << line;
}

struct SelectionCase {
  // Becomes the suffix of the generated test name, so it has to be unique in the suite and hold
  // only letters, digits and underscores.
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // below the repository root
  // Created below the repository root as well; lets a case put a directory where a file of that
  // name would otherwise count.
  std::vector<std::string> directories;
  GuideTopic topic;
  // Checked besides the topic because three different reasons lead to Triage, and the topic alone
  // would not show which file decided.
  GuideReason reason;
};

class GuideSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(GuideSelectionTest, WalksUpToTheRepositoryRoot) {
  const TempTree dir;
  const std::filesystem::path root = dir.root() / "repo";
  std::filesystem::create_directories(root / ".git");
  std::filesystem::create_directories(root / "a" / "b");
  for (const std::string& directory : GetParam().directories)
    std::filesystem::create_directories(root / directory);
  // Paths are relative to the temporary root, hence the prefix. The cases place their files in the
  // root, a or a/b, which exist by now.
  for (const auto& [path, content] : GetParam().files) dir.write("repo/" + path, content);

  // Starts at the deepest directory, so a file at the repository root is found only after two
  // steps up: a/b, then a, then the root.
  const GuideChoice choice = choose_guide_topic(root / "a" / "b");
  EXPECT_EQ(choice.topic, GetParam().topic);
  EXPECT_EQ(choice.reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuideSelectionTest,
    ::testing::Values(
        SelectionCase{"configured_at_the_root",
                      {{"quorvel.toml", ""}},
                      {},
                      GuideTopic::Triage,
                      GuideReason::ConfigurationFile},
        SelectionCase{"quorvel_toml_wins",
                      {{"a/quorvel.toml", ""}, {"a/pyproject.toml", "[tool.quorvel]\n"}},
                      {},
                      GuideTopic::Triage,
                      GuideReason::ConfigurationFile},
        SelectionCase{"pyproject_table",
                      {{"a/pyproject.toml", "[tool.quorvel.rules.QV004]\nmax_asserts = 6\n"}},
                      {},
                      GuideTopic::Triage,
                      GuideReason::PyprojectTable},
        SelectionCase{"pyproject_without_table_then_hook",
                      {{"a/b/pyproject.toml", "[tool.ruff]\nline-length = 100\n"},
                       {"a/b/.pre-commit-config.yaml",
                        "repos:\n  - repo: local\n    hooks:\n    - id: quorvel\n"}},
                      {},
                      GuideTopic::Triage,
                      GuideReason::Hook},
        SelectionCase{"broken_pyproject_is_passed_over",
                      {{"a/pyproject.toml", "[tool.quorvel\n"}},
                      {},
                      GuideTopic::Setup,
                      GuideReason::NothingFound},
        SelectionCase{
            "hook_mentioned_only_in_a_comment",
            {{".pre-commit-config.yaml", "repos:\n  - repo: local  # see brenot/quorvel\n"}},
            {},
            GuideTopic::Setup,
            GuideReason::NothingFound},
        SelectionCase{"quorvel_toml_directory_does_not_count",
                      {},
                      {"quorvel.toml"},
                      GuideTopic::Setup,
                      GuideReason::NothingFound},
        SelectionCase{"nested_repository_stops_the_walk",
                      {{"quorvel.toml", ""}, {"a/.git", "gitdir: ../x\n"}},
                      {},
                      GuideTopic::Setup,
                      GuideReason::NothingFound}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

TEST(GuideSelection, ConfigurationAboveTheRepositoryRootIsNotSeen) {
  const TempTree dir;
  dir.write("quorvel.toml", "");
  std::filesystem::create_directories(dir.root() / "repo" / ".git");
  // The start directory is itself the repository root, so the walk ends in the directory where it
  // begins, one level below the configuration file.
  const GuideChoice choice = choose_guide_topic(dir.root() / "repo");
  EXPECT_EQ(choice.reason, GuideReason::NothingFound);
}

TEST(RenderGuide, ExplicitTopicsHaveTheirHeaderAndText) {
  const std::vector<std::tuple<GuideTopic, std::string, std::string>> cases = {
      {GuideTopic::Setup, "# quorvel guide: setup\n\n# Setup\n", "next: run `quorvel check .`\n"},
      {GuideTopic::Triage, "# quorvel guide: triage\n\n# Triage\n",
       "next: run `quorvel check` on the file you edited\n"},
      {GuideTopic::Tune, "# quorvel guide: tune\n\n# Tune\n", "next: run `quorvel list-rules`\n"},
  };
  for (const auto& [topic, start, last_line] : cases) {
    const std::string text = render_guide(topic);
    EXPECT_TRUE(text.starts_with(start)) << text;
    // The leading newlines require the closing hint to be a paragraph of its own. Together with
    // the next check, exactly one blank line precedes it.
    EXPECT_TRUE(text.ends_with("\n\n" + last_line)) << start;
    // Three newlines in a row would be two blank lines, the usual trace of joining sections that
    // each bring their own spacing.
    EXPECT_EQ(text.find("\n\n\n"), std::string::npos) << start;
  }
}

TEST(RenderGuide, TopicTextsHoldTheirFixedParts) {
  const std::string setup = render_guide(GuideTopic::Setup);
  // Each part is searched for on its own, so neither the order of the parts nor the text between
  // them is checked. The rev line is joined with QUORVEL_VERSION at compile time, which works only
  // while that macro is a string literal, and makes the expected revision follow the build's
  // version.
  for (const char* part :
       {"quorvel is not configured in this repository yet. Run everything below at the\n"
        "repository root, in this order.\n",
        "**1. Install.**", "**2. Configure.**", "**3. Baseline before you gate.**",
        "**4. Integrate.**", "quorvel-changed-lines", "globs_relative_to = \"configuration\"",
        "repo: https://github.com/brenot/quorvel-pre-commit", "rev: v" QUORVEL_VERSION,
        "- id: quorvel", "extend_check = [{ name = \"quorvel\", cmd = \"quorvel check\" }]"}) {
    EXPECT_NE(setup.find(part), std::string::npos) << part;
  }
  const std::string triage = render_guide(GuideTopic::Triage);
  // The newline before the first remedy ties it to the start of a line, so the same words in the
  // middle of a sentence would not match.
  for (const char* part :
       {"A check run reported findings. Work them one at a time.", "**Read the finding.**",
        "**Apply the remedy ladder.**", "\n1. A false-green finding (`QV101` to `QV106`",
        "**Around every edit.**", "**Do not:**",
        "```bash\nquorvel check tests/test_orders.py\n```"}) {
    EXPECT_NE(triage.find(part), std::string::npos) << part;
  }
  const std::string tune = render_guide(GuideTopic::Tune);
  // The table is one single string, so its header and ten rows must appear unbroken and in this
  // order, and a changed default has to be changed here too. The sentence above it counts rules,
  // not rows: QV003, QV004, QV005, QV006 and QV008 make five. A row for another rule therefore
  // changes that sentence as well.
  for (
      const char* part :
      {"**Suppression.**", "**Scope.**",
       "**Per-rule knobs.** Every rule takes `enabled = false`; five take more.",
       "| Key | Default | Change it when |\n|---|---|---|\n"
       "| `QV003.extra_helpers` | `[]` | a project-local assertion helper reads as no assertion |\n"
       "| `QV003.exempt_fixtures` | `[]` | tests taking a fixture such as `benchmark` measure, not "
       "assert |\n"
       "| `QV004.max_asserts` | `4` | multi-subject asserts are the convention here and drown the "
       "rest |\n"
       "| `QV005.allowed_prefixes` | `[]` | a literal path or URL is genuinely local and safe |\n"
       "| `QV005.extra_pure_callees` | `[]` | a project-local parser never opens the literal it "
       "gets |\n"
       "| `QV005.allowed_hosts` | `[]` | URLs of documentation hosts (`example.com`) are test data "
       "|\n"
       "| `QV005.absolute_paths` | `\"any\"` | `\"system\"`: routes and XPath starting with `/` "
       "are "
       "data |\n"
       "| `QV005.docstrings` | `true` | `false`: links in docstrings are references, not resources "
       "|\n"
       "| `QV006.max_patches` | `3` | stacked `@patch` decorators are irreducible in this suite |\n"
       "| `QV008.max_patches` | `3` | the same, for `with patch(...)` context managers |\n",
       "[tool.quorvel.rules.QV004]\nmax_asserts = 6\n", "**Precedence.**"}) {
    EXPECT_NE(tune.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace quorvel

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/config.h"
#include "engine/lint.h"
#include "rules/registry.h"
#include "server/documents.h"
#include "server/kept_findings.h"
#include "support/rule_harness.h"

namespace quorvel::server {
namespace {

// Every rule, those off by default among them.
Config every_rule() {
  Config config = default_config();
  for (const Rule* rule : rule_registry()) config.enabled_rules.insert(std::string(rule->code()));
  return config;
}

// The protocol position, in bytes, of the byte `offset` of `text`, counting lines as the
// protocol does.
Position byte_position(std::string_view text, std::size_t offset) {
  Position position;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r') {
      ++position.line;
      position.character = 0;
    } else {
      ++position.character;
    }
  }
  return position;
}

// A byte offset of `text` that starts a character and does not split a "\r\n".
std::size_t random_boundary(std::string_view text, std::mt19937& random) {
  for (;;) {
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
    const bool inside_character =
        at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    const bool inside_break =
        at > 0 && at < text.size() && text[at - 1] == '\r' && text[at] == '\n';
    if (!inside_character && !inside_break) return at;
  }
}

// What random edits type into the rule fixtures: pieces of the code the rules look at, and
// pieces that break it.
const std::vector<std::string> kTyped = {
    "",
    "x",
    "\n",
    "(",
    ")",
    "    ",
    "'",
    "#",
    "time.sleep(1)\n",
    "    assert x == 1\n",
    "def test_typed():\n    pass\n",
    "@patch('a')\n",
    "class TestTyped:\n",
    "'/etc/hosts'",
    "pytest.skip()\n",
    "try:\n        f()\n    except Exception:\n        pass\n",
    "    if x:\n",
    "  # quorvel: ignore\n",
    "# quorvel: ignore-file[QV002]\n",
};

// Lints `document` keeping what `kept` holds, keeps what it finds, and checks it against a
// fresh lint; returns the fresh findings.
std::vector<Finding> lint_keeping(Document& document, const Config& config, KeptFindings& kept) {
  const SyntaxTree& tree = *document.syntax;
  std::vector<TestLint> per_test;
  const std::vector<Finding> with_kept = lint_syntax_tree(
      document.path, tree, config, rule_registry(),
      [&](const TestFunction& test) { return kept.of(tree, test, *document.changes); }, per_test);
  kept.keep(tree, std::move(per_test));
  document.changes.emplace();
  std::vector<Finding> fresh = lint_syntax_tree(document.path, tree, config, rule_registry());
  EXPECT_EQ(with_kept, fresh) << document.lines.text();
  return fresh;
}

struct EditCase {
  std::string name;
  std::string source;
  std::string replaced;  // a part of the source outside the test whose findings change
  std::string replacement;
};

// Rules that read more than a test's own code, or report on several tests at once, are run
// whole again: an edit elsewhere changes what they find in a test that did not change, whose
// findings of the other rules are kept (a statement stands between, so that the parse reuses
// the test's definition).
TEST(KeptFindings, RulesReadingMoreThanTheirTestsRunAgain) {
  const std::vector<EditCase> cases = {
      {"a fake defined by the file",
       "def test_a(store):\n    store.called_with(1)\n\n\nx = 0\n\n\ny = 1\n", "y = 1",
       "def called_with(value):\n    return value"},
      {"a test class made an instance of",
       "class TestX:\n    def __init__(self):\n        pass\n\n    def test_a(self):\n"
       "        assert 1\n\n    def test_b(self):\n        assert 2\n\n\nx = 0\n\n\ny = 1\n",
       "y = 1", "TestX()"},
  };
  const Config config = every_rule();
  Parser parser = make_python_parser();
  for (const EditCase& c : cases) {
    const std::size_t at = c.source.find(c.replaced);
    ASSERT_NE(at, std::string::npos) << c.name;
    Document document = open_document("file:///srv/tests/test_kept.py", 1, c.source, parser.get());
    KeptFindings kept;
    const std::vector<Finding> before = lint_keeping(document, config, kept);
    const std::vector<TextChange> changes = {TextChange{
        Range{byte_position(c.source, at), byte_position(c.source, at + c.replaced.size())},
        c.replacement}};
    apply_changes(document, changes, PositionEncoding::Utf8, parser.get());
    EXPECT_NE(lint_keeping(document, config, kept), before) << c.name;
  }
}

// Each step makes one or two random edits to the fixtures of every rule laid end to end and
// lints the text twice: keeping the findings of the tests whose outermost definition no change
// reached, and afresh. Both give the same findings, every rule on, with the directives judged
// or not.
TEST(KeptFindings, LintingWithThemGivesTheFindingsOfAFreshLint) {
  std::string fixtures;
  for (const Rule* rule : rule_registry()) {
    const std::string stem = "qv" + std::string(rule->code().substr(2)) + "_";
    for (const char* fixture :
         {"qv002_sleep_in_test.py", "qv003_no_assertion.py", "qv004_assertion_roulette.py",
          "qv006_patch_stack.py", "qv007_empty_test.py", "qv008_context_patch_stack.py",
          "qv101_unreachable_assertion.py", "qv102_discarded_comparison.py",
          "qv103_always_true_assertion.py", "qv104_fake_mock_assertion.py",
          "qv105_swallowed_assertion.py", "qv106_uncollected_test_class.py"}) {
      if (std::string_view(fixture).starts_with(stem)) fixtures += testing::read_fixture(fixture);
    }
    for (const testing::CodeBlock& block : testing::code_blocks(rule->docs())) {
      if (block.language == "python") fixtures += block.code + "\n\n";
    }
  }
  Parser parser = make_python_parser();
  ASSERT_TRUE(parser);
  for (const bool report_directives : {false, true}) {
    Config config = every_rule();
    config.report_directives = report_directives;
    std::string text = fixtures;
    Document document = open_document("file:///srv/tests/test_kept.py", 1, text, parser.get());
    KeptFindings kept;
    std::mt19937 random(5);
    std::size_t tests = 0;
    std::size_t kept_tests = 0;
    for (int step = 0; step < 80; ++step) {
      std::vector<TextChange> changes;
      for (int change = std::uniform_int_distribution<int>(1, 2)(random); change > 0; --change) {
        const std::size_t start = random_boundary(text, random);
        std::size_t end =
            std::min(text.size(), start + std::uniform_int_distribution<std::size_t>(0, 8)(random));
        while (end < text.size() && ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 ||
                                     (end > 0 && text[end - 1] == '\r' && text[end] == '\n'))) {
          ++end;
        }
        const std::string& typed =
            kTyped[std::uniform_int_distribution<std::size_t>(0, kTyped.size() - 1)(random)];
        changes.push_back(
            TextChange{Range{byte_position(text, start), byte_position(text, end)}, typed});
        text.replace(start, end - start, typed);
      }
      apply_changes(document, changes, PositionEncoding::Utf8, parser.get());
      ASSERT_TRUE(document.syntax);
      ASSERT_TRUE(document.changes);
      const SyntaxTree& tree = *document.syntax;
      std::vector<TestLint> per_test;
      const std::vector<Finding> with_kept = lint_syntax_tree(
          document.path, tree, config, rule_registry(),
          [&](const TestFunction& test) {
            std::optional<TestFindings> found = kept.of(tree, test, *document.changes);
            ++tests;
            kept_tests += found.has_value();
            return found;
          },
          per_test);
      kept.keep(tree, std::move(per_test));
      document.changes.emplace();
      ASSERT_EQ(with_kept, lint_syntax_tree(document.path, tree, config, rule_registry()))
          << "step " << step << ", directives judged: " << report_directives;
    }
    // Most tests keep their findings through an edit elsewhere.
    EXPECT_GT(kept_tests, tests / 2) << kept_tests << " of " << tests;
  }
}

}  // namespace
}  // namespace quorvel::server

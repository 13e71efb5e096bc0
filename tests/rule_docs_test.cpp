/*
 * Checks the text that users read about the rules: the rule listing, the lookup of a rule by code
 * or name, and each rule's document. Documents are compared with a table of expected shapes, where
 * a rule without an entry must have the common shape. Further tests walk the registry itself, so a
 * new rule is covered as soon as it is registered. They also tie a rule's settings to its document
 * and to the tune guide, so a new setting has to be described in both places.
 */
#include "docs/rule_docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "docs/guide.h"
#include "rules/registry.h"

namespace quorvel {
namespace {

// A rule with chosen listing fields, so that the expected table does not change with the registry.
// It stores views and not copies, so the texts passed in must outlive it; the string literals used
// below do.
class FakeRule final : public Rule {
 public:
  FakeRule(std::string_view code, std::string_view name, bool on_by_default = true)
      : code_(code), name_(name), on_by_default_(on_by_default) {}
  std::string_view code() const override { return code_; }
  std::string_view name() const override { return name_; }
  bool default_enabled() const override { return on_by_default_; }
  std::string_view docs() const override { return ""; }
  void check(const RuleContext&, std::vector<Finding>&) const override {}

 private:
  std::string_view code_;
  std::string_view name_;
  bool on_by_default_;
};

// Every rule is listed with --all, those off by default only then.
TEST(FormatRuleList, PadsCodeAndNameColumns) {
  const FakeRule first("QV001", "conditional-test-logic");
  const FakeRule second("QV007", "empty-test");
  const FakeRule opt_in("QV101", "unreachable-assertion", false);
  const Rule* rules[] = {&first, &second, &opt_in};
  // The name column starts at offset 6 and is 26 wide: conditional-test-logic has 22 characters
  // and gets 4 spaces, empty-test has 10 and gets 16. DEFAULT therefore starts at offset 32.
  EXPECT_EQ(format_rule_list(rules, Listed::OnByDefault),
            "CODE  NAME                      DEFAULT\n"
            "QV001 conditional-test-logic    on\n"
            "QV007 empty-test                on\n");
  EXPECT_EQ(format_rule_list(rules, Listed::Every),
            "CODE  NAME                      DEFAULT\n"
            "QV001 conditional-test-logic    on\n"
            "QV007 empty-test                on\n"
            "QV101 unreachable-assertion     off\n");
}

// The lookup neither trims spaces nor fills in zeros, so " QV007" and "qv7" find nothing.
TEST(RuleForExplain, IgnoresCaseButNothingElse) {
  // Has to come first: if the lookup failed for every spelling, the comparisons below would see
  // two null pointers and pass.
  ASSERT_NE(rule_for_explain("QV007"), nullptr);
  EXPECT_EQ(rule_for_explain("qv007"), rule_for_explain("QV007"));
  EXPECT_EQ(rule_for_explain("Qv007"), rule_for_explain("QV007"));
  EXPECT_EQ(rule_for_explain("QV009"), nullptr);
  EXPECT_EQ(rule_for_explain(" QV007"), nullptr);
  EXPECT_EQ(rule_for_explain("qv7"), nullptr);
  EXPECT_EQ(rule_for_explain("\xEF\xBD\x91v007"), nullptr);  // a full-width q stays full-width
}

// A name must match in full apart from its case: a part of it, a trailing space, an underscore for
// a hyphen or a plural finds nothing.
TEST(RuleForExplain, TakesARuleNameInAnyCase) {
  for (const char* name : {"mystery-guest", "Mystery-Guest", "MYSTERY-GUEST"}) {
    EXPECT_EQ(rule_for_explain(name), rule_by_code("QV005")) << name;
  }
  EXPECT_EQ(rule_for_explain("context-patch-stack"), rule_by_code("QV008"));
  for (const char* name : {"mystery", "mystery-guest ", "mystery_guest", "patch-stacks"}) {
    EXPECT_EQ(rule_for_explain(name), nullptr) << name;
  }
}

// What a rule's document holds beyond its title, which names the rule's code and name.
struct DocumentShape {
  // Every "## " heading, exactly and in order, with the "### " headings required among them.
  std::vector<std::string_view> headings;
  std::string_view config;  // the lines of the [tool.quorvel.rules.CODE] example
  std::string_view ending;  // the file-level suppression example that closes the document
  // Has a default so that entries without extra demands can leave it out.
  std::vector<std::string_view> phrases = {};  // further text the document must hold
};

// Two shapes that follow depend on order: kDocumentShapes copies the headings of kCommonShape when
// it is built at startup, and objects in one source file are built in the order they are defined,
// so the map has to stay below kCommonShape.
constexpr std::string_view kFileLevel = "File-level:\n\n```python\n# quorvel: ignore-file\n```\n";

// The shape of a document that has the common sections only and no setting, as
// scripts/new-rule writes it.
const DocumentShape kCommonShape{
    {"## Why", "## Positive example", "## Negative example", "## Config", "## Suppression"},
    "enabled = true\n",
    kFileLevel};

// The documents whose shape differs from the common one, or that must say more, by rule code.
const std::map<std::string_view, DocumentShape> kDocumentShapes = {
    {"QV001",
     {{"## Why", "### Exemptions", "## Positive example", "## Negative example", "## Config",
       "## Suppression"},
      "enabled = true\n",
      "File-level (very first line of the file):\n\n```python\n# quorvel: ignore-file\n```\n"}},
    {"QV002",
     {kCommonShape.headings,
      "enabled = true\n",
      kFileLevel,
      {"Set `enabled = false` to disable. No other knobs."}}},
    {"QV003",
     {{"## Why", "## Deliberate no-exception contracts", "## Positive example",
       "## Negative example", "## Config", "## Suppression"},
      "enabled = true\nextra_helpers = [\"expect\", \"verify\"]\n",
      kFileLevel}},
    {"QV004",
     {{"## Why", "### A contract check about one subject is not roulette", "## Positive example",
       "## Negative examples", "## Config", "## Suppression"},
      "enabled = true\nmax_asserts = 4\n",
      kFileLevel,
      {"\n**Split or keep?**"}}},
    {"QV005",
     {{"## Why", "## Positive example", "## Negative example", "## Test data versus resources",
       "## Carve-outs", "## Config", "## Suppression"},
      "enabled = true\n",
      kFileLevel,
      {"(1c)", "(1d)"}}},
    {"QV006", {kCommonShape.headings, "enabled = true\nmax_patches = 3\n", kFileLevel}},
    {"QV008",
     {{"## Why", "## Positive examples", "## Negative examples", "## Config", "## Suppression"},
      "enabled = true\nmax_patches = 3\n",
      "File-level:\n\n```python\n# quorvel: ignore-file[QV008]\n```\n"}},
};

// The shape test looks shapes up by the code of a registered rule, so an entry with a mistyped
// code would simply go unused, and its rule would be held to the common shape instead.
TEST(RuleDocument, EveryShapeIsOfARegisteredRule) {
  for (const auto& [code, shape] : kDocumentShapes) EXPECT_NE(rule_by_code(code), nullptr) << code;
}

class RuleDocumentTest : public ::testing::TestWithParam<const Rule*> {};

// Checks a document in two passes: the first looks for the expected headings in order, the second
// collects the sections really there, so that an unexpected one fails as well.
TEST_P(RuleDocumentTest, HasTheFixedShape) {
  const Rule& rule = *GetParam();
  const auto listed = kDocumentShapes.find(rule.code());
  // Both choices are existing constant objects of the same type, so the reference binds to one of
  // them and nothing is copied.
  const DocumentShape& shape = listed == kDocumentShapes.end() ? kCommonShape : listed->second;
  const std::string_view docs = rule.docs();
  // The title is followed by one blank line and then the Why section, so no introduction may stand
  // between them.
  EXPECT_TRUE(docs.starts_with("# " + std::string(rule.code()) + " \xE2\x80\x94 " +
                               std::string(rule.name()) + "\n\n## Why\n"));

  std::size_t at = 0;
  std::vector<std::string_view> sections;
  for (const std::string_view heading : shape.headings) {
    // The newlines on both sides make the heading match a whole line, so "## Config" is not found
    // in a longer title.
    const std::size_t found = docs.find("\n" + std::string(heading) + "\n", at);
    ASSERT_NE(found, std::string_view::npos) << heading << " missing or out of order";
    // Keeps the newline that ends this heading within the next search, so a heading on the very
    // next line is still found, while one that stands earlier in the document is not.
    at = found + 1;
    // A "### " heading does not pass this test because its third character is # and not a space.
    // Subheadings are thus required in order, but left out of the comparison of sections below.
    if (heading.starts_with("## ")) sections.push_back(heading);
  }
  std::vector<std::string_view> found_sections;
  for (std::size_t line = docs.find("\n## "); line != std::string_view::npos;
       line = docs.find("\n## ", line + 1)) {
    // Takes the line without its newlines: it starts one past the newline found, and the length
    // leaves that newline out.
    found_sections.push_back(docs.substr(line + 1, docs.find('\n', line + 1) - line - 1));
  }
  // Fails on an added, missing or repeated section. An added "### " heading is not noticed, since
  // the second pass collects "## " lines alone.
  EXPECT_EQ(found_sections, sections);

  EXPECT_NE(docs.find("```toml\n[tool.quorvel.rules." + std::string(rule.code()) + "]\n" +
                      std::string(shape.config)),
            std::string_view::npos);
  // The ending includes the closing fence and one newline, so no text may follow the file-level
  // example.
  EXPECT_TRUE(docs.ends_with(shape.ending));
  EXPECT_FALSE(docs.ends_with("\n\n"));
  for (const std::string_view phrase : shape.phrases) {
    EXPECT_NE(docs.find(phrase), std::string_view::npos) << phrase;
  }
}

// Makes one test per registered rule and names it by code, so a failure points at the document to
// mend.
INSTANTIATE_TEST_SUITE_P(Registry, RuleDocumentTest, ::testing::ValuesIn(rule_registry()),
                         [](const ::testing::TestParamInfo<const Rule*>& info) {
                           return std::string(info.param->code());
                         });

// The sections every rule's document has, in this order, whatever it adds between them. An
// example section's title is in the plural when the section holds several examples.
TEST(RuleDocument, EveryRuleHasTheCommonSectionsInOrder) {
  const std::vector<std::string> common = {"## Why", "## Positive example", "## Negative example",
                                           "## Config", "## Suppression"};
  for (const Rule* rule : rule_registry()) {
    const std::string_view docs = rule->docs();
    std::vector<std::string> found;
    for (std::size_t line = docs.find("\n## "); line != std::string_view::npos;
         line = docs.find("\n## ", line + 1)) {
      std::string heading(docs.substr(line + 1, docs.find('\n', line + 1) - line - 1));
      // Turns "## Positive examples" into "## Positive example" by dropping the final s, so that
      // one list serves both forms.
      if (heading.ends_with(" examples")) heading.pop_back();
      // Sections outside the common list are skipped, but a repeated common section is kept and
      // makes the comparison fail.
      if (std::ranges::find(common, heading) != common.end()) found.push_back(heading);
    }
    EXPECT_EQ(found, common) << rule->code();
  }
}

// A setting is found where users look for it: in its rule's Config section, both in the
// example table and in the prose, and in the table of `guide tune`.
TEST(RuleDocument, EverySettingIsDocumentedInItsRuleAndInTheTuneGuide) {
  const std::string tune = render_guide(GuideTopic::Tune);
  for (const Rule* rule : rule_registry()) {
    for (const SettingRow& setting : rule->settings()) {
      // The form in which the guide names a setting, such as QV006.max_patches.
      const std::string name = std::string(rule->code()) + "." + std::string(setting.key);
      const std::string_view docs = rule->docs();
      const std::size_t config = docs.find("\n## Config\n");
      ASSERT_NE(config, std::string_view::npos) << name;
      // Cuts the section off before the next "## " heading. When Config is the last section, the
      // search returns npos and substr simply runs to the end of the document.
      const std::string_view section = docs.substr(config, docs.find("\n## ", config + 1) - config);
      // The leading newline demands that the key starts a line, as it does in the example table; a
      // mention within a sentence does not count. The next check covers the prose, where the key
      // stands in backticks.
      EXPECT_NE(section.find("\n" + std::string(setting.key) + " = "), std::string_view::npos)
          << name;
      EXPECT_NE(section.find("`" + std::string(setting.key) + "`"), std::string_view::npos) << name;
      EXPECT_NE(tune.find("| `" + name + "` |"), std::string::npos) << name;
    }
  }
}

// Each inline example of these documents shows the directive with the reason left to fill in.
TEST(RuleDocument, SuppressionExamplesCarryTheDirectiveWithAReasonPlaceholder) {
  // The number is how many inline examples the document must show, so adding or removing one means
  // changing it here.
  const std::pair<std::string_view, std::size_t> cases[] = {{"QV001", 2}, {"QV002", 1}};
  for (const auto& [code, examples] : cases) {
    const Rule* rule = rule_by_code(code);
    ASSERT_NE(rule, nullptr);
    const std::string_view docs = rule->docs();
    const std::size_t section = docs.find("\n## Suppression\n");
    ASSERT_NE(section, std::string_view::npos) << code;
    // The newline at the end is part of the search, so nothing may follow the placeholder on its
    // line.
    const std::string comment = "# quorvel: ignore[" + std::string(code) + "] -- <reason>\n";
    std::size_t found = 0;
    // Starts at the Suppression heading, so directives shown earlier in the document are not
    // counted.
    for (std::size_t at = docs.find(comment, section); at != std::string_view::npos;
         at = docs.find(comment, at + 1)) {
      ++found;
    }
    EXPECT_EQ(found, examples) << code;
  }
}

// The header, then one row per registry rule, in registry order, its fields in their columns.
TEST(FormatRuleList, PrintsTheHeaderAndEveryRegistryRule) {
  std::istringstream listing(format_rule_list(rule_registry(), Listed::Every));
  std::string line;
  ASSERT_TRUE(std::getline(listing, line));
  EXPECT_EQ(line, "CODE  NAME                      DEFAULT");
  for (const Rule* rule : rule_registry()) {
    ASSERT_TRUE(std::getline(listing, line)) << rule->code();
    const std::string_view shown = rule->default_enabled() ? "on" : "off";
    EXPECT_EQ(line.substr(0, 6), std::string(rule->code()) + " ");
    // Finds the length of the name from the padding: for empty-test the last character that is not
    // a space is at 9, which gives 10. A blank field gives npos, which wraps to 0 when 1 is added
    // and so cannot match a name.
    EXPECT_EQ(line.substr(6, 26).find_last_not_of(' ') + 1, rule->name().size()) << line;
    EXPECT_EQ(line.substr(6, rule->name().size()), rule->name());
    // Takes everything from offset 32 to the end of the line, so trailing spaces fail too. A line
    // shorter than 32 makes substr throw, which also fails the test.
    EXPECT_EQ(line.substr(32), shown);
  }
  // One more line would mean that the listing holds more than the registry.
  EXPECT_FALSE(std::getline(listing, line)) << line;
}

}  // namespace
}  // namespace quorvel

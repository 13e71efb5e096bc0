#include "docs/rule_docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "config/config.h"
#include "docs/guide.h"
#include "rules/registry.h"

namespace quorvel {
namespace {

class FakeRule final : public Rule {
 public:
  FakeRule(std::string_view code, std::string_view name) : code_(code), name_(name) {}
  std::string_view code() const override { return code_; }
  std::string_view name() const override { return name_; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override { return ""; }
  void check(const RuleContext&, std::vector<Finding>&) const override {}

 private:
  std::string_view code_;
  std::string_view name_;
};

TEST(FormatRuleList, PadsCodeAndNameColumns) {
  const FakeRule first("QV001", "conditional-test-logic");
  const FakeRule second("QV007", "empty-test");
  const Rule* rules[] = {&first, &second};
  EXPECT_EQ(format_rule_list(rules),
            "CODE  NAME                      DEFAULT\n"
            "QV001 conditional-test-logic    on\n"
            "QV007 empty-test                on\n");
}

TEST(RuleForExplain, IgnoresCaseButNothingElse) {
  ASSERT_NE(rule_for_explain("QV007"), nullptr);
  EXPECT_EQ(rule_for_explain("qv007"), rule_for_explain("QV007"));
  EXPECT_EQ(rule_for_explain("Qv007"), rule_for_explain("QV007"));
  EXPECT_EQ(rule_for_explain("QV009"), nullptr);
  EXPECT_EQ(rule_for_explain(" QV007"), nullptr);
  EXPECT_EQ(rule_for_explain("qv7"), nullptr);
  EXPECT_EQ(rule_for_explain("\xEF\xBD\x91v007"), nullptr);  // a full-width q stays full-width
}

TEST(RuleForExplain, TakesARuleNameInAnyCase) {
  for (const char* name : {"mystery-guest", "Mystery-Guest", "MYSTERY-GUEST"}) {
    EXPECT_EQ(rule_for_explain(name), rule_by_code("QV005")) << name;
  }
  EXPECT_EQ(rule_for_explain("context-patch-stack"), rule_by_code("QV008"));
  for (const char* name : {"mystery", "mystery-guest ", "mystery_guest", "patch-stacks"}) {
    EXPECT_EQ(rule_for_explain(name), nullptr) << name;
  }
}

struct DocumentShape {
  std::string_view code;
  std::string_view name;
  // Every "## " heading, exactly and in order, with the "### " headings required among them.
  std::vector<std::string_view> headings;
  std::string_view config;  // the lines of the [tool.quorvel.rules.CODE] example
  std::string_view ending;  // the file-level suppression example that closes the document
  std::vector<std::string_view> phrases = {};  // further text the document must hold
};

void PrintTo(const DocumentShape& shape, std::ostream* out) { *out << shape.code; }

class RuleDocumentTest : public ::testing::TestWithParam<DocumentShape> {};

TEST_P(RuleDocumentTest, HasTheFixedShape) {
  const DocumentShape& shape = GetParam();
  const Rule* rule = rule_by_code(shape.code);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->name(), shape.name);
  const std::string_view docs = rule->docs();
  EXPECT_TRUE(docs.starts_with("# " + std::string(shape.code) + " \xE2\x80\x94 " +
                               std::string(shape.name) + "\n\n## Why\n"));

  std::size_t at = 0;
  std::vector<std::string_view> sections;
  for (const std::string_view heading : shape.headings) {
    const std::size_t found = docs.find("\n" + std::string(heading) + "\n", at);
    ASSERT_NE(found, std::string_view::npos) << heading << " missing or out of order";
    at = found + 1;
    if (heading.starts_with("## ")) sections.push_back(heading);
  }
  std::vector<std::string_view> found_sections;
  for (std::size_t line = docs.find("\n## "); line != std::string_view::npos;
       line = docs.find("\n## ", line + 1)) {
    found_sections.push_back(docs.substr(line + 1, docs.find('\n', line + 1) - line - 1));
  }
  EXPECT_EQ(found_sections, sections);

  EXPECT_NE(docs.find("```toml\n[tool.quorvel.rules." + std::string(shape.code) + "]\n" +
                      std::string(shape.config)),
            std::string_view::npos);
  EXPECT_TRUE(docs.ends_with(shape.ending));
  EXPECT_FALSE(docs.ends_with("\n\n"));
  for (const std::string_view phrase : shape.phrases) {
    EXPECT_NE(docs.find(phrase), std::string_view::npos) << phrase;
  }
}

constexpr std::string_view kFileLevel = "File-level:\n\n```python\n# quorvel: ignore-file\n```\n";

INSTANTIATE_TEST_SUITE_P(
    Registry, RuleDocumentTest,
    ::testing::Values(
        DocumentShape{"QV001",
                      "conditional-test-logic",
                      {"## Why", "### Exemptions", "## Positive example", "## Negative example",
                       "## Config", "## Suppression"},
                      "enabled = true\n",
                      "File-level (very first line of the file):\n\n```python\n"
                      "# quorvel: ignore-file\n```\n"},
        DocumentShape{
            "QV002",
            "sleep-in-test",
            {"## Why", "## Positive example", "## Negative example", "## Config", "## Suppression"},
            "enabled = true\n",
            kFileLevel,
            {"Set `enabled = false` to disable. No other knobs."}},
        DocumentShape{"QV003",
                      "no-assertion",
                      {"## Why", "## Deliberate no-exception contracts", "## Positive example",
                       "## Negative example", "## Config", "## Suppression"},
                      "enabled = true\nextra_helpers = [\"expect\", \"verify\"]\n",
                      kFileLevel},
        DocumentShape{
            "QV004",
            "assertion-roulette",
            {"## Why", "### A contract check about one subject is not roulette",
             "## Positive example", "## Negative examples", "## Config", "## Suppression"},
            "enabled = true\nmax_asserts = 4\n",
            kFileLevel,
            {"\n**Split or keep?**"}},
        DocumentShape{
            "QV005",
            "mystery-guest",
            {"## Why", "## Positive example", "## Negative example",
             "## Test data versus resources", "## Carve-outs", "## Config", "## Suppression"},
            "enabled = true\n",
            kFileLevel,
            {"(1c)", "(1d)"}},
        DocumentShape{
            "QV006",
            "patch-stack",
            {"## Why", "## Positive example", "## Negative example", "## Config", "## Suppression"},
            "enabled = true\nmax_patches = 3\n",
            kFileLevel},
        DocumentShape{
            "QV007",
            "empty-test",
            {"## Why", "## Positive example", "## Negative example", "## Config", "## Suppression"},
            "enabled = true\n",
            kFileLevel},
        DocumentShape{"QV008",
                      "context-patch-stack",
                      {"## Why", "## Positive examples", "## Negative examples", "## Config",
                       "## Suppression"},
                      "enabled = true\nmax_patches = 3\n",
                      "File-level:\n\n```python\n# quorvel: ignore-file[QV008]\n```\n"}),
    [](const ::testing::TestParamInfo<DocumentShape>& info) {
      return std::string(info.param.code);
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
      if (heading.ends_with(" examples")) heading.pop_back();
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
      const std::string name = std::string(rule->code()) + "." + std::string(setting.key);
      const std::string_view docs = rule->docs();
      const std::size_t config = docs.find("\n## Config\n");
      ASSERT_NE(config, std::string_view::npos) << name;
      const std::string_view section = docs.substr(config, docs.find("\n## ", config + 1) - config);
      EXPECT_NE(section.find("\n" + std::string(setting.key) + " = "), std::string_view::npos)
          << name;
      EXPECT_NE(section.find("`" + std::string(setting.key) + "`"), std::string_view::npos) << name;
      EXPECT_NE(tune.find("| `" + name + "` |"), std::string::npos) << name;
    }
  }
}

// Each inline example of these documents shows the directive with the reason left to fill in.
TEST(RuleDocument, SuppressionExamplesCarryTheDirectiveWithAReasonPlaceholder) {
  const std::pair<std::string_view, std::size_t> cases[] = {{"QV001", 2}, {"QV002", 1}};
  for (const auto& [code, examples] : cases) {
    const Rule* rule = rule_by_code(code);
    ASSERT_NE(rule, nullptr);
    const std::string_view docs = rule->docs();
    const std::size_t section = docs.find("\n## Suppression\n");
    ASSERT_NE(section, std::string_view::npos) << code;
    const std::string comment = "# quorvel: ignore[" + std::string(code) + "] -- <reason>\n";
    std::size_t found = 0;
    for (std::size_t at = docs.find(comment, section); at != std::string_view::npos;
         at = docs.find(comment, at + 1)) {
      ++found;
    }
    EXPECT_EQ(found, examples) << code;
  }
}

TEST(FormatRuleList, PrintsTheHeaderAndEveryRegistryRule) {
  EXPECT_EQ(format_rule_list(rule_registry()),
            "CODE  NAME                      DEFAULT\n"
            "QV001 conditional-test-logic    on\n"
            "QV002 sleep-in-test             on\n"
            "QV003 no-assertion              on\n"
            "QV004 assertion-roulette        on\n"
            "QV005 mystery-guest             on\n"
            "QV006 patch-stack               on\n"
            "QV007 empty-test                on\n"
            "QV008 context-patch-stack       on\n");
}

}  // namespace
}  // namespace quorvel

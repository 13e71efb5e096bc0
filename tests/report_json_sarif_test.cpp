/*
 * Renders short lists of findings as JSON and as SARIF and checks the output, often as a whole
 * text, so that key order, indentation, escaping and the final newline all count. Two helpers
 * build a Report and return its text, which the tests compare with a literal or parse again to
 * look at single fields. The expected SARIF text is joined from a fixed head, a rules array built
 * from the live registry, and a tail in the test. A changed rule name or document thus needs no
 * edit here, but some tests do fix the number and positions of rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "reports/report.h"
#include "rules/registry.h"
#include "support/findings.h"
#include "text/json_layout.h"

namespace quorvel {
namespace {

using testing::finding;

constexpr const char* kEmptyTestMessage = "test body is empty (pass/ellipsis/docstring only)";

// `root` decides how paths are shown: with "tests", the finding in tests/unit/test_a.py is
// reported as unit/test_a.py, and with an empty root the path stays whole.
std::string json_of(const std::vector<Finding>& findings, const std::filesystem::path& root) {
  return Report{findings, 3, root}.render_json();
}

// `root` shortens the artifact URIs just as it shortens the "file" values of the JSON report.
std::string sarif_of(const std::vector<Finding>& findings, const std::filesystem::path& root) {
  return Report{findings, 3, root}.render_sarif();
}

TEST(RenderJson, NoFindingsIsAnEmptyArray) { EXPECT_EQ(json_of({}, "tests"), "[]\n"); }

// The literal fixes the order of the keys as well as their values, so a reordered key fails here
// even though the JSON would mean the same.
TEST(RenderJson, OneFindingWithKeysInOrder) {
  const std::vector<Finding> findings = {
      finding("tests/unit/test_a.py", "QV007", 12, 5, kEmptyTestMessage)};
  EXPECT_EQ(json_of(findings, "tests"),
            "[\n"
            "  {\n"
            "    \"code\": \"QV007\",\n"
            "    \"message\": \"test body is empty (pass/ellipsis/docstring only)\",\n"
            "    \"file\": \"unit/test_a.py\",\n"
            "    \"line\": 12,\n"
            "    \"column\": 5,\n"
            "    \"severity\": \"warning\"\n"
            "  }\n"
            "]\n");
}

TEST(RenderJson, KeepsScanOrderAndEscapesTexts) {
  const std::vector<Finding> findings = {
      finding("b/test_b.py", "QV999", 1, 1, "said \"no\"\nthen \xE2\x80\x94 left\x01",
              Severity::Error),
      finding("a/test_\xFF.py", "QV007", 2, 3, "back\\slash/"),
  };
  EXPECT_EQ(json_of(findings, ""),
            "[\n"
            "  {\n"
            "    \"code\": \"QV999\",\n"
            "    \"message\": \"said \\\"no\\\"\\nthen \xE2\x80\x94 left\\u0001\",\n"
            "    \"file\": \"b/test_b.py\",\n"
            "    \"line\": 1,\n"
            "    \"column\": 1,\n"
            "    \"severity\": \"error\"\n"
            "  },\n"
            "  {\n"
            "    \"code\": \"QV007\",\n"
            "    \"message\": \"back\\\\slash/\",\n"
            "    \"file\": \"a/test_%FF.py\",\n"
            "    \"file_escaped\": true,\n"
            "    \"line\": 2,\n"
            "    \"column\": 3,\n"
            "    \"severity\": \"warning\"\n"
            "  }\n"
            "]\n");
}

// When the root is the file itself, the path relative to it would be just ".", so the report has
// to fall back on the file's own name.
TEST(RenderJson, SingleFileTargetShowsTheBareFileName) {
  const std::vector<Finding> findings = {finding("tests/test_a.py", "QV007", 1, 1)};
  EXPECT_NE(json_of(findings, "tests/test_a.py").find("\"file\": \"test_a.py\""),
            std::string::npos);
}

// Compares codes with their case and returns registry.size() when no rule has the code, so a
// caller has to pass a registered one.
std::size_t registry_position(std::string_view code) {
  const RuleRegistry registry = rule_registry();
  std::size_t position = 0;
  while (position < registry.size() && registry[position]->code() != code) ++position;
  return position;
}

// Replaces in place, going from left to right. `from` must not be empty: an empty text is found at
// every position, and with a non-empty `to` the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains `from` itself is
  // not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The driver's rules array as the SARIF report lays it out, one entry per rule on by default
// when no rule off by default has a finding.
std::string expected_sarif_rules() {
  // @DOCS@ stands without quotes because the JSON dump of the document brings its own. @CODE@ and
  // @NAME@ are put between quotes as they are, which works as long as codes and names hold nothing
  // that JSON must escape.
  constexpr std::string_view kEntry = R"(            {
              "id": "@CODE@",
              "name": "@NAME@",
              "shortDescription": {
                "text": "@NAME@"
              },
              "fullDescription": {
                "text": @DOCS@
              }
            })";
  std::vector<const Rule*> registry;
  // Filtering keeps registry order, so an entry's place in this array is the index that a result's
  // "ruleIndex" refers to.
  std::ranges::copy_if(rule_registry(), std::back_inserter(registry),
                       [](const Rule* rule) { return rule->default_enabled(); });
  std::string text;
  for (std::size_t i = 0; i < registry.size(); ++i) {
    std::string entry(kEntry);
    replace_all(entry, "@CODE@", registry[i]->code());
    replace_all(entry, "@NAME@", registry[i]->name());
    // The document goes in last, so a placeholder-like text inside it is not replaced by the steps
    // above.
    replace_all(entry, "@DOCS@", JsonDocument(std::string(registry[i]->docs())).dump());
    text += entry;
    // JSON allows no comma after the last element: three entries end in ",\n", ",\n" and "\n".
    text += i + 1 < registry.size() ? ",\n" : "\n";
  }
  return text;
}

// Stops right after the opening bracket of the rules array, so that a test can append the entries
// and then the closing lines. QUORVEL_VERSION is joined to its neighbours by the compiler, so it
// has to be a string literal macro.
const std::string kSarifHead =
    "{\n"
    "  \"$schema\": "
    "\"https://raw.githubusercontent.com/oasis-tcs/sarif-spec/master/Schemata/"
    "sarif-schema-2.1.0.json\",\n"
    "  \"version\": \"2.1.0\",\n"
    "  \"runs\": [\n"
    "    {\n"
    "      \"tool\": {\n"
    "        \"driver\": {\n"
    "          \"name\": \"quorvel\",\n"
    "          \"version\": \"" QUORVEL_VERSION
    "\",\n"
    "          \"informationUri\": \"https://github.com/brenot/quorvel\",\n"
    "          \"rules\": [\n";

// The rules that are on by default are described even when nothing was found, and the empty
// results array stays on one line as [].
TEST(RenderSarif, CleanScanListsEveryRuleAndNoResults) {
  EXPECT_EQ(sarif_of({}, "tests"), kSarifHead + expected_sarif_rules() +
                                       "          ]\n"
                                       "        }\n"
                                       "      },\n"
                                       "      \"results\": []\n"
                                       "    }\n"
                                       "  ]\n"
                                       "}\n");
}

// The code qv007 differs from QV007 in case alone, which is enough to make it unknown: its result
// keeps the "ruleId" as given but has no "ruleIndex", and no entry is added to the rules array for
// it. Severity becomes the "level" of the result.
TEST(RenderSarif, ResultsInScanOrderWithIndexOnlyForRegistryCodes) {
  const std::vector<Finding> findings = {
      finding("tests/test_\xFF.py", "QV007", 4, 9, "a \"quoted\"\nmessage \xE2\x80\x94 here"),
      finding("tests/a/test_b.py", "qv007", 1, 1, "lower-case code", Severity::Error),
  };
  // The position in the full registry equals the position in the report here because the rules on
  // by default come first in the registry. With QV001 to QV008 at the front, QV007 has index 6.
  const std::string index = std::to_string(registry_position("QV007"));
  EXPECT_EQ(sarif_of(findings, "tests"),
            kSarifHead + expected_sarif_rules() +
                "          ]\n"
                "        }\n"
                "      },\n"
                "      \"results\": [\n"
                "        {\n"
                "          \"ruleId\": \"QV007\",\n"
                "          \"ruleIndex\": " +
                index +
                ",\n"
                "          \"level\": \"warning\",\n"
                "          \"message\": {\n"
                "            \"text\": \"a \\\"quoted\\\"\\nmessage \xE2\x80\x94 here\"\n"
                "          },\n"
                "          \"locations\": [\n"
                "            {\n"
                "              \"physicalLocation\": {\n"
                "                \"artifactLocation\": {\n"
                "                  \"uri\": \"test_%FF.py\"\n"
                "                },\n"
                "                \"region\": {\n"
                "                  \"startLine\": 4,\n"
                "                  \"startColumn\": 9\n"
                "                }\n"
                "              }\n"
                "            }\n"
                "          ]\n"
                "        },\n"
                "        {\n"
                "          \"ruleId\": \"qv007\",\n"
                "          \"level\": \"error\",\n"
                "          \"message\": {\n"
                "            \"text\": \"lower-case code\"\n"
                "          },\n"
                "          \"locations\": [\n"
                "            {\n"
                "              \"physicalLocation\": {\n"
                "                \"artifactLocation\": {\n"
                "                  \"uri\": \"a/test_b.py\"\n"
                "                },\n"
                "                \"region\": {\n"
                "                  \"startLine\": 1,\n"
                "                  \"startColumn\": 1\n"
                "                }\n"
                "              }\n"
                "            }\n"
                "          ]\n"
                "        }\n"
                "      ]\n"
                "    }\n"
                "  ]\n"
                "}\n");
}

// Giving every rule a finding makes the report describe the whole registry, including the rules
// off by default, so report index and registry position agree. They can differ otherwise: with
// QV103 as the sole extra rule its index is 8, although QV101 and QV102 stand before it in the
// registry.
TEST(RenderSarif, RuleIndexIsTheRegistryPosition) {
  const RuleRegistry registry = rule_registry();
  std::vector<Finding> findings;
  for (const Rule* rule : registry) findings.push_back(finding("test_a.py", rule->code(), 1, 1));
  const JsonDocument log = JsonDocument::parse(sarif_of(findings, ""));
  const JsonDocument& results = log["runs"][0]["results"];
  // Stops the test before the loop could index past the end of a shorter results array.
  ASSERT_EQ(results.size(), registry.size());
  for (std::size_t i = 0; i < registry.size(); ++i) {
    EXPECT_EQ(results[i]["ruleId"], registry[i]->code());
    EXPECT_EQ(results[i]["ruleIndex"], i);
  }
}

// A rule that is off by default is described, after the others, once it has a finding.
TEST(RenderSarif, DescribesARuleOffByDefaultOnlyWithItsFindings) {
  const JsonDocument clean = JsonDocument::parse(sarif_of({}, ""));
  const JsonDocument& described = clean["runs"][0]["tool"]["driver"]["rules"];
  // Counts the rules on by default, the last of which is QV008. Another rule on by default changes
  // this number, the 9 below and the index 8 expected for QV103.
  ASSERT_EQ(described.size(), 8u);
  EXPECT_EQ(described.back()["id"], "QV008");
  // The finding of QV103 comes first on purpose: its description must still follow those of the
  // rules on by default.
  const std::vector<Finding> findings = {finding("test_a.py", "QV103", 2, 5),
                                         finding("test_a.py", "QV002", 3, 5)};
  const JsonDocument log = JsonDocument::parse(sarif_of(findings, ""));
  const JsonDocument& rules = log["runs"][0]["tool"]["driver"]["rules"];
  ASSERT_EQ(rules.size(), 9u);
  EXPECT_EQ(rules[8]["id"], "QV103");
  EXPECT_EQ(rules[8]["fullDescription"]["text"], rule_by_code("QV103")->docs());
  // Results keep scan order while descriptions do not, so the first result points at the last
  // entry, 8, and the second at entry 1, QV002.
  EXPECT_EQ(log["runs"][0]["results"][0]["ruleIndex"], 8);
  EXPECT_EQ(log["runs"][0]["results"][1]["ruleIndex"], 1);
}

// An existing percent sign is escaped too, so a%20b becomes a%2520b and decodes back to the real
// file name. A colon is escaped because a relative URI starting with a:b would be read as having
// the scheme a. Text outside ASCII is escaped byte by byte, so the two bytes of one accented
// letter give %C3%A9. Slashes stay, since they separate the segments.
TEST(RenderSarif, UriIsThePathWithOnlyUriSyntaxEscaped) {
  struct Case {
    std::string path;
    std::string uri;
  };
  const Case cases[] = {
      {"tests/unit/test_a.py", "tests/unit/test_a.py"},
      {"/abs/dir/test_a.py", "/abs/dir/test_a.py"},
      {"ok-._~!$&'()*+,;=@.py", "ok-._~!$&'()*+,;=@.py"},
      {"my tests/test #1.py", "my%20tests/test%20%231.py"},
      {"a%20b?.py", "a%2520b%3F.py"},
      {"a:b/c.py", "a%3Ab/c.py"},
      {"x\\y[1].py", "x%5Cy%5B1%5D.py"},
      {"test_\xC3\xA9.py", "test_%C3%A9.py"},
  };
  for (const Case& c : cases) {
    const std::vector<Finding> findings = {finding(c.path, "QV007", 1, 1)};
    const JsonDocument log = JsonDocument::parse(sarif_of(findings, ""));
    EXPECT_EQ(
        log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
        c.uri)
        << c.path;
  }
}

}  // namespace
}  // namespace quorvel

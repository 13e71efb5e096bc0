#include "rules/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

const std::filesystem::path kSourceDir = QUORVEL_SOURCE_DIR;

std::string read_source(const std::filesystem::path& relative) {
  std::ifstream in(kSourceDir / relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first group of every match of `pattern` in `text`, in order.
std::vector<std::string> captures(const std::string& text, const std::string& pattern) {
  const std::regex regex(pattern);
  std::vector<std::string> found;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), regex);
       match != std::sregex_iterator(); ++match) {
    found.push_back((*match)[1].str());
  }
  return found;
}

// A rule's stem as its files are named: qv006_patch_stack for QV006 patch-stack.
std::string stem_of(const Rule& rule) {
  std::string stem = std::string(rule.code()) + "_" + std::string(rule.name());
  std::ranges::transform(stem, stem.begin(), [](char c) {
    return c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return stem;
}

// What the headers of src/rules/ declare, in the order of their file names, which is code order.
struct DeclaredRules {
  std::vector<std::string> stems;
  std::vector<std::string> classes;
  std::vector<std::string> codes;
};

DeclaredRules declared_rules() {
  std::vector<std::string> stems;
  for (const auto& entry : std::filesystem::directory_iterator(kSourceDir / "src/rules")) {
    const std::string file = entry.path().filename().string();
    if (std::regex_match(file, std::regex(R"(qv[0-9]{3}_[a-z0-9_]+\.h)"))) {
      stems.push_back(entry.path().stem().string());
    }
  }
  std::ranges::sort(stems);
  DeclaredRules declared{.stems = stems, .classes = {}, .codes = {}};
  for (const std::string& stem : stems) {
    const std::string header = read_source("src/rules/" + stem + ".h");
    const std::vector<std::string> classes =
        captures(header, R"(\nclass (\w+) final : public Rule \{)");
    const std::vector<std::string> codes =
        captures(header, R"re(code\(\) const override \{ return "(\w+)"; \})re");
    EXPECT_EQ(classes.size(), 1u) << stem;
    EXPECT_EQ(codes.size(), 1u) << stem;
    declared.classes.push_back(classes.empty() ? "" : classes.front());
    declared.codes.push_back(codes.empty() ? "" : codes.front());
  }
  return declared;
}

// The registry's source lists every header's rule once, in code order, and includes each header.
TEST(RuleRegistry, ListsEveryRuleHeaderOnceInCodeOrder) {
  const DeclaredRules declared = declared_rules();
  ASSERT_FALSE(declared.stems.empty());
  const std::string registry = read_source("src/rules/registry.cpp");
  EXPECT_EQ(captures(registry, R"(\n    &kInstance<(\w+)>,)"), declared.classes);
  EXPECT_EQ(captures(registry, R"(\n#include "rules/(qv[0-9]{3}_\w+)\.h")"), declared.stems);
}

// The built registry holds the rules that the headers declare, in their order, and each
// registered rule has its header and its document under its stem.
TEST(RuleRegistry, HoldsTheDeclaredRulesEachWithItsHeaderAndDocument) {
  const DeclaredRules declared = declared_rules();
  std::vector<std::string> codes;
  for (const Rule* rule : rule_registry()) {
    codes.emplace_back(rule->code());
    const std::filesystem::path stem = kSourceDir / "src/rules" / stem_of(*rule);
    EXPECT_TRUE(std::filesystem::is_regular_file(stem.string() + ".h")) << stem;
    EXPECT_TRUE(std::filesystem::is_regular_file(stem.string() + ".md")) << stem;
  }
  EXPECT_EQ(codes, declared.codes);
}

// Every rule of no family runs unless a configuration turns it off; the rules of a family,
// which come after them, run only when asked for.
TEST(RuleRegistry, RunsEveryRuleOfNoFamilyByDefault) {
  bool in_families = false;
  for (const Rule* rule : rule_registry()) {
    in_families = in_families || !rule->family().empty();
    EXPECT_EQ(rule->default_enabled(), rule->family().empty()) << rule->code();
    EXPECT_EQ(in_families, !rule->family().empty())
        << rule->code() << " comes after a family's rule";
  }
}

// The README's table of rules shows each registry rule's code and name, in registry order.
TEST(RuleRegistry, MatchesTheReadmeRuleTable) {
  const std::string readme = read_source("README.md");
  const std::size_t section = readme.find("\n## Rules\n");
  ASSERT_NE(section, std::string::npos);
  const std::string rules = readme.substr(section, readme.find("\n## ", section + 1) - section);
  EXPECT_NE(rules.find("\n| Code | Name |\n|---|---|\n"), std::string::npos);
  const std::regex row(R"(\n\| `(\w+)` \| ([a-z0-9-]+) \|)");
  std::vector<std::pair<std::string, std::string>> table;
  for (auto match = std::sregex_iterator(rules.begin(), rules.end(), row);
       match != std::sregex_iterator(); ++match) {
    table.emplace_back((*match)[1].str(), (*match)[2].str());
  }
  std::vector<std::pair<std::string, std::string>> registered;
  for (const Rule* rule : rule_registry()) registered.emplace_back(rule->code(), rule->name());
  EXPECT_EQ(table, registered);
}

}  // namespace
}  // namespace quorvel

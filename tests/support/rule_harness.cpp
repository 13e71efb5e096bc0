/*
 * Lints Python snippets with one rule at a time and turns the findings into short strings that
 * tests can compare with marks written in the snippets themselves. The finding functions share
 * lint_with, which hands the rule to lint_source as its whole rule list. The text scanners count
 * lines from 1, so their entries line up with the reported ones. check_document_examples joins
 * both halves: it splits a rule's docs into code blocks, derives the expected lines from the
 * marks, lints each block and compares the two lists position by position.
 */
#include "rule_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "engine/lint.h"

namespace quorvel::testing {
namespace {

// The rule runs as a configuration that asks for it runs it, whether or not it is on by
// default; one that `config` turns off stays off.
std::vector<Finding> lint_with(const Rule& rule, std::string_view source, const Config& config) {
  const Rule* only[] = {&rule};
  // The caller's configuration may be the shared default, so the rule's code is added to a copy.
  Config asking = config;
  asking.enabled_rules.emplace(rule.code());
  return lint_source("test_fixture.py", source, asking, only);
}

// Strips spaces and tabs only. Blank text returns early, so the second search always finds a
// character.
std::string trim(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  const std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(start, end - start + 1));
}

}  // namespace

std::vector<std::string> findings_of(const Rule& rule, std::string_view source,
                                     const Config& config) {
  std::vector<std::string> shown;
  for (const Finding& finding : lint_with(rule, source, config)) {
    shown.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) + " " +
                    std::string(finding.code));
  }
  return shown;
}

std::vector<std::string> messages_of(const Rule& rule, std::string_view source,
                                     const Config& config) {
  std::vector<std::string> shown;
  for (const Finding& finding : lint_with(rule, source, config)) {
    shown.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) + " " +
                    std::string(finding.code) + " " + finding.message);
  }
  return shown;
}

std::vector<std::string> expectations_in(std::string_view source) {
  std::vector<std::string> expected;
  std::size_t line_number = 0;
  std::istringstream lines{std::string(source)};
  for (std::string line; std::getline(lines, line);) {
    ++line_number;
    const std::size_t marker = line.find("# expect:");
    if (marker == std::string::npos) continue;
    std::istringstream items(line.substr(marker + 9));
    for (std::string item; std::getline(items, item, ',');) {
      item = trim(item);
      if (item.empty()) continue;
      const std::size_t at = item.find('@');
      if (at == std::string::npos) {
        expected.push_back(std::to_string(line_number) + " " + item);
      } else {
        expected.push_back(std::to_string(line_number) + ":" + item.substr(at + 1) + " " +
                           item.substr(0, at));
      }
    }
  }
  return expected;
}

// Pairs the lists by index: finding "3:5 QV001" against expectation "3 QV001" becomes "3 QV001",
// while against "3:5 QV001" it keeps its column. Findings beyond the last expectation lose their
// column but stay in the result, so a surplus finding still makes the comparison fail.
std::vector<std::string> match_shape(const std::vector<std::string>& findings,
                                     const std::vector<std::string>& expectations) {
  std::vector<std::string> shaped;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const bool with_column =
        i < expectations.size() && expectations[i].find(':') != std::string::npos;
    if (with_column) {
      shaped.push_back(findings[i]);
    } else {
      const std::size_t colon = findings[i].find(':');
      const std::size_t space = findings[i].find(' ');
      shaped.push_back(findings[i].substr(0, colon) + findings[i].substr(space));
    }
  }
  return shaped;
}

// The marker is matched as a plain substring, and a line that holds it twice still gives one
// entry.
std::vector<std::string> marked_lines(std::string_view source, std::string_view marker,
                                      std::string_view code) {
  std::vector<std::string> marked;
  std::size_t line_number = 0;
  std::istringstream lines{std::string(source)};
  for (std::string line; std::getline(lines, line);) {
    ++line_number;
    if (line.find(marker) != std::string::npos) {
      marked.push_back(std::to_string(line_number) + " " + std::string(code));
    }
  }
  return marked;
}

std::string without_directives(std::string_view source) {
  std::string text(source);
  for (std::size_t at = text.find("# quorvel:"); at != std::string::npos;
       at = text.find("# quorvel:", at)) {
    // Both strings are 10 characters long, so every line and column after the directive stays
    // where it was. The new text no longer matches the search, which is why looking again from the
    // same position moves on.
    text.replace(at, 10, "# quorvel-");
  }
  return text;
}

std::vector<CodeBlock> code_blocks(std::string_view markdown) {
  std::vector<CodeBlock> blocks;
  std::string heading;
  std::istringstream lines{std::string(markdown)};
  // Points into the vector, whose growth could move the block. That cannot happen while it is set,
  // because blocks are added only when no block is open.
  CodeBlock* open = nullptr;
  for (std::string line; std::getline(lines, line);) {
    // The open block is tested first, so a Python comment starting with "#" inside it is kept as
    // code and not taken for a heading.
    if (open) {
      if (line.starts_with("```")) {
        open = nullptr;
      } else {
        open->code += line + "\n";
      }
    } else if (line.starts_with("```")) {
      blocks.push_back(CodeBlock{heading, trim(line.substr(3)), ""});
      open = &blocks.back();
    } else if (line.starts_with("#")) {
      heading = trim(line.substr(line.find_first_not_of('#')));
    }
  }
  return blocks;
}

bool is_positive_section(std::string_view heading) {
  return heading == "Positive example" || heading == "Positive examples";
}

// Failures are recorded with EXPECT macros, since the ASSERT ones need a function returning void;
// one bad block therefore does not hide the next.
std::set<std::string> check_document_examples(
    const Rule& rule, const std::function<void(const CodeBlock&)>& positive) {
  const std::string code(rule.code());
  std::set<std::string> checked;
  for (const CodeBlock& block : code_blocks(rule.docs())) {
    if (block.language != "python") continue;
    if (block.heading == "Suppression") {
      // A fragment without a function is skipped before the insert below, so a section made up
      // only of such fragments is missing from the returned set.
      if (block.code.find("def ") == std::string::npos) continue;
      // The two checks need each other: silence alone would also come from an example that never
      // triggers the rule.
      EXPECT_EQ(findings_of(rule, block.code), std::vector<std::string>{}) << block.code;
      EXPECT_NE(findings_of(rule, without_directives(block.code)), std::vector<std::string>{})
          << block.code;
    } else if (is_positive_section(block.heading) && positive) {
      positive(block);
    } else {
      std::vector<std::string> expected = marked_lines(block.code, code + " fires here", code);
      const std::vector<std::string> also = marked_lines(block.code, "# and here", code);
      expected.insert(expected.end(), also.begin(), also.end());
      // Sorts by the leading number, as stoul stops at the space. Compared as text, "12 QV001"
      // would come before "3 QV001" and the positional comparison would fail. Entries for the same
      // line are identical, so their order does not matter.
      std::ranges::sort(expected, {}, [](const std::string& line) { return std::stoul(line); });
      if (is_positive_section(block.heading)) {
        EXPECT_FALSE(expected.empty()) << "a positive example marks where it fires:\n"
                                       << block.code;
      }
      EXPECT_EQ(match_shape(findings_of(rule, block.code), expected), expected) << block.code;
      // A directive among the examples sits on the line of the finding it silences.
      const std::vector<std::string> silenced =
          marked_lines(block.code, "quorvel: ignore[" + code + "]", code);
      // The lines with a directive were absent from the expectations above. Once the directives
      // are neutralised they must be reported as well, so they join the list and it is sorted
      // again.
      if (!silenced.empty()) {
        expected.insert(expected.end(), silenced.begin(), silenced.end());
        std::ranges::sort(expected, {}, [](const std::string& line) { return std::stoul(line); });
        EXPECT_EQ(match_shape(findings_of(rule, without_directives(block.code)), expected),
                  expected)
            << block.code;
      }
    }
    checked.insert(block.heading);
  }
  return checked;
}

std::size_t line_of(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return 0;
  // Counts the newlines before the match: a marker on the second line has one before it, which
  // gives 2.
  return std::count(text.begin(), text.begin() + at, '\n') + 1;
}

std::string read_fixture(std::string_view name) {
  const std::string path = std::string(QUORVEL_FIXTURES_DIR) + "/" + std::string(name);
  // Binary mode keeps the fixture's bytes, line endings included, as they are on disk.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read fixture " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quorvel::testing

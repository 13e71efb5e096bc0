#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/finding.h"
#include "rules/rule_settings.h"
#include "syntax/syntax_tree.h"
#include "syntax/tests_in_file.h"

namespace quorvel {

// The family of the rules that report tests which cannot fail.
inline constexpr std::string_view kFalseGreen = "false-green";

// What a rule reads for one file.
struct RuleContext {
  const std::filesystem::path& path;
  const SyntaxTree& tree;               // of the file's text
  const RuleSettings& settings;         // every rule's, as the file's configuration sets them
  std::span<const TestFunction> tests;  // in document order
};

// A stateless check over one file's syntax tree.
class Rule {
 public:
  virtual ~Rule() = default;
  virtual std::string_view code() const = 0;
  virtual std::string_view name() const = 0;
  virtual bool default_enabled() const = 0;
  // The family of rules that are off by default and that the configuration's `extend_rules`
  // switches on together, such as kFalseGreen; empty for a rule of no family.
  virtual std::string_view family() const { return {}; }
  virtual std::string_view docs() const = 0;
  // The keys of the rule's table beyond `enabled`, each filling a member of its settings
  // record, in the order they are read.
  virtual std::span<const SettingRow> settings() const { return {}; }
  // Appends this rule's findings for the file to `findings`.
  virtual void check(const RuleContext& context, std::vector<Finding>& findings) const = 0;
  // Whether the findings are those of each test on its own, read only from the code of its
  // outermost definition (its module-level function or class): `check` then reports, for
  // the tests of `context.tests` in order, what it reports for each given alone, so that an
  // editor can keep a test's findings while that code does not change.
  virtual bool reads_only_its_tests() const { return false; }
  // What of a finding's message a baseline matches: the part that names the smell, without
  // figures that change while the smell stays. A view into `message`.
  virtual std::string_view baseline_key(std::string_view message) const { return message; }
};

// A warning of rule `code` at the node's start.
inline Finding finding_at(Node node, const RuleContext& context, std::string_view code,
                          std::string message) {
  const TSPoint start = context.tree.start_point(node);
  return Finding{
      .message = std::move(message),
      .path = context.path,
      .code = code,
      .line = start.row + 1,
      .column = start.column + 1,
      .severity = Severity::Warning,
  };
}

}  // namespace quorvel

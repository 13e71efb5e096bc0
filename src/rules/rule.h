#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"

namespace quorvel {

enum class Severity { Warning, Error };

// One reported smell.
struct Finding {
  std::string message;
  std::filesystem::path path;
  std::string_view code;     // static text: the code() of the rule that produced it
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based, in bytes
  Severity severity = Severity::Warning;

  bool operator==(const Finding&) const = default;
};

// A node of a test body that the rules look for.
struct BodyNode {
  enum class Kind : std::uint8_t { Call, Assert, With, Branch, String };

  TSNode node;
  Kind kind;  // Branch: an if, for, while, try or match statement
  // Inside a function or lambda defined in the body, whose code does not run as the test's.
  bool nested = false;
  // Of a call: the final identifier of the function it calls, looked up once for all rules.
  std::optional<std::string_view> callee = std::nullopt;
};

// A test function of the file, found once and read by every rule.
struct TestFunction {
  TSNode node;
  std::optional<TSNode> body;
  // Skip-marked (itself or its class), or its first statement skips at run time.
  bool skipped = false;
  // The calls, assert, with and branching statements and the strings of the body in
  // pre-order, gathered in one walk for the rules that would otherwise each walk the body.
  std::vector<BodyNode> body_nodes;
};

// What a rule reads for one file.
struct RuleContext {
  const std::filesystem::path& path;
  std::string_view source;
  const TSTree* tree;
  const Config& config;
  std::span<const TestFunction> tests;  // in document order
};

// A stateless check over one file's syntax tree.
class Rule {
 public:
  virtual ~Rule() = default;
  virtual std::string_view code() const = 0;
  virtual std::string_view name() const = 0;
  virtual bool default_enabled() const = 0;
  virtual std::string_view docs() const = 0;
  // Appends this rule's findings for the file to `findings`.
  virtual void check(const RuleContext& context, std::vector<Finding>& findings) const = 0;
};

}  // namespace quorvel

#include "rules/qv003_no_assertion.h"

#include <algorithm>

#include "quorvel_docs.h"
#include "rules/assertions.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// Searches everything below the body, nested helpers included: an assertion in a helper
// defined inside the test counts whether or not the helper is called.
bool has_assertion(const TestFunction& test, const RuleContext& context) {
  return std::ranges::any_of(test.body_nodes, [&](const BodyNode& candidate) {
    return is_asserting_body_node(candidate, context.settings.of<Qv003Settings>().assert_helpers,
                                  [&](Node with) { return is_raises_block(context.tree, with); });
  });
}

// A test that takes one of these fixtures measures or observes instead of asserting.
bool takes_exempt_fixture(const TestFunction& test, const RuleContext& context) {
  const NameSet& exempt = context.settings.of<Qv003Settings>().exempt_fixtures;
  if (exempt.empty()) return false;
  return std::ranges::any_of(fixture_parameters(context.tree, test.node),
                             [&](std::string_view name) { return exempt.contains(name); });
}

}  // namespace

std::optional<std::string_view> no_fixture(std::string_view name) {
  if (name.empty()) return "no fixture has an empty name";
  return std::nullopt;
}

std::string_view QV003NoAssertion::docs() const { return embedded::qv003_no_assertion_md(); }

void QV003NoAssertion::check(const RuleContext& context, std::vector<Finding>& findings) const {
  for (const TestFunction& test : context.tests) {
    // A fixture named like a test makes something for tests and is never collected as one.
    if (!test.body || test.skipped || takes_exempt_fixture(test, context) ||
        is_pytest_fixture(context.tree, test.node)) {
      continue;
    }
    if (!has_assertion(test, context)) {
      findings.push_back(finding_at(test.node, context, code(), "test has no assertion"));
    }
  }
}

}  // namespace quorvel

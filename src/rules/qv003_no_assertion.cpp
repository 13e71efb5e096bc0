#include "rules/qv003_no_assertion.h"

#include "rules/syntax.h"

namespace quorvel {
namespace embedded {
std::string_view qv003_no_assertion_md();
}

namespace {

// Searches everything below the body, nested helpers included: an assertion in a helper
// defined inside the test counts whether or not the helper is called.
bool has_assertion(TSNode body, const RuleContext& context) {
  return walk(body, [&](TSNode node) {
    return classify_assertion(node, context.source, &context.config.assert_helpers).has_value();
  });
}

}  // namespace

std::string_view QV003NoAssertion::docs() const { return embedded::qv003_no_assertion_md(); }

void QV003NoAssertion::check(const RuleContext& context, std::vector<Finding>& findings) const {
  for (const TSNode test : find_test_functions(context.tree, context.source)) {
    const std::optional<TSNode> body = field_child(test, "body");
    if (!body) continue;
    if (is_skipped_test(test, context.source)) continue;
    if (!has_assertion(*body, context)) {
      findings.push_back(finding_at(test, context, code(), "test has no assertion"));
    }
  }
}

}  // namespace quorvel

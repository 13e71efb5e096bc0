#include "rules/qv002_sleep_in_test.h"

#include "quorvel_docs.h"
#include "syntax/tests_in_file.h"

namespace quorvel {

std::string_view QV002SleepInTest::docs() const { return embedded::qv002_sleep_in_test_md(); }

void QV002SleepInTest::check(const RuleContext& context, std::vector<Finding>& findings) const {
  for (const TestFunction& test : context.tests) {
    // Only the body: a sleep in a decorator or a default value runs at import, not in the
    // test. Nested helpers count: a sleep there still slows the test down when called.
    for (const BodyNode& call : test.body_nodes) {
      if (call.kind == BodyNode::Kind::Call && call.callee == "sleep") {
        findings.push_back(finding_at(call.node, context, code(),
                                      "test calls sleep \u2014 wait on a condition instead"));
      }
    }
  }
}

}  // namespace quorvel

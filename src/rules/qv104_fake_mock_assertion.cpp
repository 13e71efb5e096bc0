#include "rules/qv104_fake_mock_assertion.h"

#include "quorvel_docs.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// Whether a node of a test's own body shows the smell. Nothing does yet.
bool shows_the_smell(const SyntaxTree&, const BodyNode&) { return false; }

}  // namespace

std::string_view QV104FakeMockAssertion::docs() const { return embedded::qv104_fake_mock_assertion_md(); }

void QV104FakeMockAssertion::check(const RuleContext& context, std::vector<Finding>& findings) const {
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;
    for (const BodyNode& candidate : test.body_nodes) {
      if (candidate.nested || !shows_the_smell(context.tree, candidate)) continue;
      findings.push_back(finding_at(candidate.node, context, code(), "test ..."));
    }
  }
}

}  // namespace quorvel

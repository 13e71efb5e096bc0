#include "rules/qv106_uncollected_test_class.h"

#include "quorvel_docs.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// Whether a node of a test's own body shows the smell. Nothing does yet.
bool shows_the_smell(const SyntaxTree&, const BodyNode&) { return false; }

}  // namespace

std::string_view QV106UncollectedTestClass::docs() const { return embedded::qv106_uncollected_test_class_md(); }

void QV106UncollectedTestClass::check(const RuleContext& context, std::vector<Finding>& findings) const {
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;
    for (const BodyNode& candidate : test.body_nodes) {
      if (candidate.nested || !shows_the_smell(context.tree, candidate)) continue;
      findings.push_back(finding_at(candidate.node, context, code(), "test ..."));
    }
  }
}

}  // namespace quorvel

#include "rules/qv102_discarded_comparison.h"

#include "quorvel_docs.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// Whether a node of a test's own body shows the smell. Nothing does yet.
bool shows_the_smell(const SyntaxTree&, const BodyNode&) { return false; }

}  // namespace

std::string_view QV102DiscardedComparison::docs() const { return embedded::qv102_discarded_comparison_md(); }

void QV102DiscardedComparison::check(const RuleContext& context, std::vector<Finding>& findings) const {
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;
    for (const BodyNode& candidate : test.body_nodes) {
      if (candidate.nested || !shows_the_smell(context.tree, candidate)) continue;
      findings.push_back(finding_at(candidate.node, context, code(), "test ..."));
    }
  }
}

}  // namespace quorvel

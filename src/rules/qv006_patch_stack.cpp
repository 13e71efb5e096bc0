/*
 * Counts, for each test, the decorators whose last name is `patch`, and adds one finding per test
 * whose count exceeds `max_patches`. The count is of decorators written directly on the test, so
 * patches on an enclosing class don't add to it.
 */
#include "rules/qv006_patch_stack.h"

#include <string>

#include "quorvel_docs.h"
#include "syntax/names.h"

namespace quorvel {
namespace {

// `@patch`, `@mock.patch(...)` and the like; `@patch.object(...)` ends in another name.
bool is_patch_decorator(const SyntaxTree& tree, Node decorator) {
  std::optional<Node> target = tree.first_named_child(decorator);
  // For `@mock.patch("a.b")` the target is a call, so its function `mock.patch` is what gets
  // named; a bare `@patch` is named as it stands.
  if (target && tree.is_kind(*target, "call")) target = tree.field_child(*target, "function");
  if (!target) return false;
  const std::optional<std::string_view> name = final_identifier(tree, *target);
  return name && *name == "patch";
}

}  // namespace

std::string_view QV006PatchStack::docs() const { return embedded::qv006_patch_stack_md(); }

void QV006PatchStack::check(const RuleContext& context, std::vector<Finding>& findings) const {
  const SyntaxTree& tree = context.tree;
  const std::size_t limit = context.settings.of<Qv006Settings>().max_patches;
  for (const TestFunction& test : context.tests) {
    // A function's decorators live in the decorated_definition that wraps it.
    const std::optional<Node> parent = tree.parent(test.node);
    // An undecorated test has no such wrapper, hence nothing to count.
    if (!parent || !tree.is_kind(*parent, "decorated_definition")) continue;
    std::optional<Node> first_patch;
    std::size_t patches = 0;
    for (const Node child : tree.named_children(*parent)) {
      if (!tree.is_kind(child, "decorator") || !is_patch_decorator(tree, child)) continue;
      if (!first_patch) first_patch = child;
      ++patches;
    }
    // The limit itself is allowed: with 3, three patches pass and four are reported. Exceeding
    // even a limit of 0 takes one patch, so `first_patch` is set here.
    if (patches > limit) {
      findings.push_back(finding_at(*first_patch, context, code(),
                                    "test has too many @patch decorators (" +
                                        std::to_string(patches) + " > " + std::to_string(limit) +
                                        "); consider a single fixture"));
    }
  }
}

}  // namespace quorvel

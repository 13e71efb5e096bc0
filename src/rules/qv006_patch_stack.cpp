#include "rules/qv006_patch_stack.h"

#include <string>

#include "tests_in_file.h"

namespace quorvel {
namespace embedded {
std::string_view qv006_patch_stack_md();
}

namespace {

// `@patch`, `@mock.patch(...)` and the like; `@patch.object(...)` ends in another name.
bool is_patch_decorator(TSNode decorator, std::string_view source) {
  std::optional<TSNode> target = first_named_child(decorator);
  if (target && is_kind(*target, "call")) target = field_child(*target, "function");
  if (!target) return false;
  const std::optional<std::string_view> name = final_identifier(*target, source);
  return name && *name == "patch";
}

}  // namespace

std::string_view QV006PatchStack::docs() const { return embedded::qv006_patch_stack_md(); }

void QV006PatchStack::check(const RuleContext& context, std::vector<Finding>& findings) const {
  const std::size_t limit = context.config.qv006_max_patches;
  for (const TestFunction& test : context.tests) {
    // A function's decorators live in the decorated_definition that wraps it.
    const std::optional<TSNode> parent = parent_of(test.node);
    if (!parent || !is_kind(*parent, "decorated_definition")) continue;
    std::optional<TSNode> first_patch;
    std::size_t patches = 0;
    for (const TSNode child : named_children(*parent)) {
      if (!is_kind(child, "decorator") || !is_patch_decorator(child, context.source)) continue;
      if (!first_patch) first_patch = child;
      ++patches;
    }
    if (patches > limit) {
      findings.push_back(finding_at(*first_patch, context, code(),
                                    "test has too many @patch decorators (" +
                                        std::to_string(patches) + " > " + std::to_string(limit) +
                                        "); consider a single fixture"));
    }
  }
}

}  // namespace quorvel

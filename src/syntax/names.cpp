/*
 * Reads names out of identifier, attribute, call and decorator nodes. A plain lookup needs just
 * the last name, so it ignores what stands to the left of the final dot; a decorator lookup walks
 * the whole chain and gives up if any link is not a name.
 */
#include "syntax/names.h"

namespace quorvel {
namespace {

// Appends the segments of an identifier or attribute chain; false when the chain has another shape.
bool dotted_segments(const SyntaxTree& tree, Node node, std::vector<std::string_view>& out) {
  // Attribute chains nest to the left, so collect the attribute names from the outside in.
  std::vector<std::string_view> reversed;
  // For `a.b.c` the outermost attribute gives `c`, its object gives `b`, and the identifier `a`
  // ends the loop, leaving c, b, a to be reversed. `out` is written only on success.
  for (;;) {
    if (tree.is_kind(node, "identifier")) {
      const std::optional<std::string_view> text = tree.text(node);
      if (!text) return false;
      reversed.push_back(*text);
      break;
    }
    if (!tree.is_kind(node, "attribute")) return false;
    const std::optional<Node> object = tree.field_child(node, "object");
    const std::optional<Node> attribute = tree.field_child(node, "attribute");
    if (!object || !attribute) return false;
    const std::optional<std::string_view> text = tree.text(*attribute);
    if (!text) return false;
    reversed.push_back(*text);
    node = *object;
  }
  out.assign(reversed.rbegin(), reversed.rend());
  return true;
}

}  // namespace

// Accepts any object before the dot: `f().g` gives `g`, where `dotted_segments` would fail on the
// call.
std::optional<std::string_view> final_identifier(const SyntaxTree& tree, Node node) {
  if (tree.is_kind(node, "identifier")) return tree.text(node);
  if (tree.is_kind(node, "attribute")) {
    const std::optional<Node> attribute = tree.field_child(node, "attribute");
    if (!attribute) return std::nullopt;
    return tree.text(*attribute);
  }
  return std::nullopt;
}

std::optional<std::string_view> callee_name(const SyntaxTree& tree, Node call) {
  const std::optional<Node> function = tree.field_child(call, "function");
  if (!function) return std::nullopt;
  return final_identifier(tree, *function);
}

std::vector<std::string_view> decorator_segments(const SyntaxTree& tree, Node decorator) {
  std::optional<Node> expression = tree.first_named_child(decorator);
  if (!expression) return {};
  // One call is unwrapped, so `@app.route(x)` gives `app`, `route`, while `@f()()` still has a
  // call underneath and gives an empty result.
  if (tree.is_kind(*expression, "call")) {
    expression = tree.field_child(*expression, "function");
    if (!expression) return {};
  }
  std::vector<std::string_view> segments;
  if (!dotted_segments(tree, *expression, segments)) return {};
  return segments;
}

}  // namespace quorvel

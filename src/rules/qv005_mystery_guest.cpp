#include "rules/qv005_mystery_guest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "tests_in_file.h"
#include "unicode.h"
#include "utf8.h"

namespace quorvel {
namespace embedded {
std::string_view qv005_mystery_guest_md();
}

namespace {

using Names = std::span<const std::string_view>;

constexpr std::array<std::string_view, 8> kHttpMethods = {
    "get", "post", "put", "delete", "patch", "options", "head", "request",
};
constexpr std::array<std::string_view, 7> kUrlLikeNames = {
    "url", "endpoint", "href", "link", "path", "id", "name",
};
constexpr std::array<std::string_view, 5> kClientReceivers = {"ac", "app", "api", "http", "client"};
constexpr std::array<std::string_view, 8> kInlineCollectionKinds = {
    "set",
    "list",
    "tuple",
    "dictionary",
    "set_comprehension",
    "list_comprehension",
    "generator_expression",
    "dictionary_comprehension",
};
// Kinds an equality operand is looked through to reach its comparison.
constexpr std::array<std::string_view, 6> kPassedThroughKinds = {
    "set", "list", "pair", "tuple", "dictionary", "parenthesized_expression"};
// Host suffixes reserved for documentation and testing, which never resolve.
constexpr std::array<std::string_view, 3> kReservedHostSuffixes = {".invalid", ".example", ".test"};

constexpr std::size_t kPreviewLength = 80;
constexpr std::string_view kMessage = "test contains hardcoded external resource: ";
constexpr std::array<std::pair<char32_t, std::string_view>, 6> kShortEscapes = {
    {{'"', "\\\""}, {'\\', "\\\\"}, {'\t', "\\t"}, {'\r', "\\r"}, {'\n', "\\n"}, {'\0', "\\0"}}};

bool is_one_of(std::string_view value, Names names) {
  return std::ranges::find(names, value) != names.end();
}

bool text_is_one_of(std::optional<TSNode> node, std::string_view source, Names names) {
  if (!node) return false;
  const std::optional<std::string_view> text = node_text(*node, source);
  return text && is_one_of(*text, names);
}

bool same_node(std::optional<TSNode> a, TSNode b) { return a && ts_node_eq(*a, b); }

// A node reached by the walk together with the ancestors above it, outermost first; the
// node itself is the last element. Climbing it costs nothing, where asking tree-sitter for
// a parent costs a descent from the root.
using Lineage = std::span<const TSNode>;

std::optional<Lineage> parent_of(Lineage node) {
  if (node.size() < 2) return std::nullopt;
  return node.first(node.size() - 1);
}

std::optional<Lineage> parent_of_kind(Lineage node, std::string_view parent_kind) {
  const std::optional<Lineage> parent = parent_of(node);
  if (!parent || !is_kind(parent->back(), parent_kind)) return std::nullopt;
  return parent;
}

// The node itself, or the outermost of the parentheses directly around it.
Lineage unwrap_parentheses(Lineage node) {
  while (const std::optional<Lineage> parent = parent_of_kind(node, "parenthesized_expression")) {
    node = *parent;
  }
  return node;
}

// Visits, in pre-order, the string literals below `root` with their lineage, which starts
// with `above`, the root's own ancestors; `gathered` are the nodes gathered below `root`,
// the literals among them. Over an indexed tree each lineage is read from the index's
// parents; otherwise one cursor walk carries the lineage down, in a loop, so that depth
// costs no stack.
template <class Visit>
void visit_strings_with_lineage(std::vector<TSNode> above, TSNode root,
                                std::span<const BodyNode> gathered, Visit&& visit) {
  std::vector<TSNode> path = std::move(above);
  const std::size_t base = path.size();
  if (const NodeIndex* index = active_node_index()) {
    if (const std::optional<std::uint32_t> start = index->position(root)) {
      for (const BodyNode& candidate : gathered) {
        if (candidate.kind != BodyNode::Kind::String) continue;
        const std::optional<std::uint32_t> found = index->position(candidate.node);
        if (!found || *found <= *start || *found >= index->end(*start)) continue;
        const std::uint32_t i = *found;
        path.resize(base);
        for (std::uint32_t at = i; at != *start; at = *index->parent(at)) {
          path.push_back(index->node(at));
        }
        path.push_back(root);
        std::reverse(path.begin() + static_cast<std::ptrdiff_t>(base), path.end());
        visit(Lineage(path));
      }
      return;
    }
  }
  path.push_back(root);
  TreeCursor cursor(root);
  for (;;) {
    if (is_kind(path.back(), "string")) visit(Lineage(path));
    if (ts_tree_cursor_goto_first_child(cursor.get())) {
      path.push_back(ts_tree_cursor_current_node(cursor.get()));
      continue;
    }
    for (;;) {
      if (path.size() == base + 1) return;
      if (ts_tree_cursor_goto_next_sibling(cursor.get())) {
        path.back() = ts_tree_cursor_current_node(cursor.get());
        break;
      }
      ts_tree_cursor_goto_parent(cursor.get());
      path.pop_back();
    }
  }
}

bool has_operator(TSNode node, Names operators) {
  const std::uint32_t count = ts_node_child_count(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TSNode child = ts_node_child(node, i);
    if (!ts_node_is_named(child) && is_one_of(kind(child), operators)) return true;
  }
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text between the quotes of a literal without a string_content child: its prefix
// letters and its quotes removed.
std::string_view between_quotes(std::string_view text) {
  while (!text.empty() && is_ascii_letter(text.front())) text.remove_prefix(1);
  std::string_view quote;
  if (text.size() >= 3 && (text.starts_with(R"(""")") || text.starts_with("'''"))) {
    quote = text.substr(0, 3);
  } else if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    quote = text.substr(0, 1);
  }
  text.remove_prefix(quote.size());
  if (text.ends_with(quote)) text.remove_suffix(quote.size());
  return text;
}

// The raw source text between a literal's quotes; none for an f-string that interpolates.
std::optional<std::string_view> literal_content(TSNode literal, std::string_view source) {
  std::optional<TSNode> content;
  const bool interpolated = any_named_child(literal, [&](TSNode child) {
    if (is_kind(child, "interpolation")) return true;
    if (!content && is_kind(child, "string_content")) content = child;
    return false;
  });
  if (interpolated) return std::nullopt;
  if (content) return node_text(*content, source);
  const std::optional<std::string_view> text = node_text(literal, source);
  if (!text) return std::nullopt;
  return between_quotes(*text);
}

// Whether the node is the condition of an `assert` statement.
bool in_assert_condition(Lineage node) {
  const std::optional<Lineage> statement = parent_of_kind(node, "assert_statement");
  return statement && same_node(first_named_child(statement->back()), node.back());
}

bool is_assert_message(Lineage wrapped) {
  const std::optional<Lineage> statement = parent_of_kind(wrapped, "assert_statement");
  return statement && same_node(named_child(statement->back(), 1), wrapped.back());
}

bool is_client_receiver_name(std::optional<TSNode> name, std::string_view source) {
  if (!name) return false;
  const std::optional<std::string_view> text = node_text(*name, source);
  return text && (is_one_of(*text, kClientReceivers) || text->ends_with("_client"));
}

// `client`, `api_client`, `self.client`, ...
bool is_client_receiver(TSNode receiver, std::string_view source) {
  if (is_kind(receiver, "identifier")) return is_client_receiver_name(receiver, source);
  if (!is_kind(receiver, "attribute")) return false;
  const std::optional<TSNode> object = field_child(receiver, "object");
  return object && is_kind(*object, "identifier") && text_is(*object, source, "self") &&
         is_client_receiver_name(field_child(receiver, "attribute"), source);
}

// The literal is the route of `client.get("/route", ...)` and the like.
bool is_client_route(Lineage literal, std::string_view source) {
  const std::optional<Lineage> arguments = parent_of_kind(literal, "argument_list");
  if (!arguments) return false;
  const std::vector<TSNode> children = named_children(arguments->back());
  const auto first_positional = std::ranges::find_if(
      children, [](TSNode child) { return !is_kind(child, "keyword_argument"); });
  if (first_positional == children.end() || !ts_node_eq(*first_positional, literal.back())) {
    return false;
  }
  const std::optional<Lineage> call = parent_of_kind(*arguments, "call");
  if (!call) return false;
  const std::optional<TSNode> function = field_child(call->back(), "function");
  if (!function || !is_kind(*function, "attribute")) return false;
  if (!text_is_one_of(field_child(*function, "attribute"), source, kHttpMethods)) return false;
  const std::optional<TSNode> receiver = field_child(*function, "object");
  return receiver && is_client_receiver(*receiver, source);
}

// The node is the right-hand side of `obj.attr = ...`.
bool is_attribute_assignment_value(Lineage value) {
  const std::optional<Lineage> assignment = parent_of_kind(value, "assignment");
  if (!assignment || !same_node(field_child(assignment->back(), "right"), value.back())) {
    return false;
  }
  const std::optional<TSNode> left = field_child(assignment->back(), "left");
  return left && is_kind(*left, "attribute");
}

// The node is a positional argument of `obj.attr = f(...)`.
bool is_attribute_assignment_argument(Lineage wrapped) {
  const std::optional<Lineage> arguments = parent_of_kind(wrapped, "argument_list");
  if (!arguments) return false;
  const std::optional<Lineage> call = parent_of_kind(*arguments, "call");
  return call && is_attribute_assignment_value(unwrap_parentheses(*call));
}

// `assert "/x" in haystack`, where the haystack is not written out inline.
bool is_membership_assert(Lineage wrapped) {
  const std::optional<Lineage> comparison = parent_of_kind(wrapped, "comparison_operator");
  if (!comparison) return false;
  const TSNode node = comparison->back();
  if (named_child_count(node) != 2 || !same_node(first_named_child(node), wrapped.back())) {
    return false;
  }
  constexpr std::array<std::string_view, 1> kIn = {"in"};
  return has_operator(node, kIn) &&
         !is_one_of(kind(*named_child(node, 1)), kInlineCollectionKinds) &&
         in_assert_condition(*comparison);
}

// `assert actual() == "/x"`, also with the literal inside an inline collection.
bool is_equality_assert_operand(Lineage wrapped) {
  Lineage operand = wrapped;
  std::optional<Lineage> comparison = parent_of(operand);
  while (comparison && is_one_of(kind(comparison->back()), kPassedThroughKinds)) {
    operand = *comparison;
    comparison = parent_of(operand);
  }
  if (!comparison || !is_kind(comparison->back(), "comparison_operator")) return false;
  const TSNode node = comparison->back();
  if (named_child_count(node) != 2) return false;
  const TSNode left = *named_child(node, 0);
  const TSNode right = *named_child(node, 1);
  TSNode other;
  if (ts_node_eq(left, operand.back())) {
    other = right;
  } else if (ts_node_eq(right, operand.back())) {
    other = left;
  } else {
    return false;
  }
  constexpr std::array<std::string_view, 2> kEquality = {"==", "!="};
  if (!has_operator(node, kEquality)) return false;
  while (is_kind(other, "parenthesized_expression")) {
    const std::optional<TSNode> inner = first_named_child(other);
    if (!inner) break;
    other = *inner;
  }
  const std::string_view other_kind = kind(other);
  const bool literal_operand = is_one_of(other_kind, kInlineCollectionKinds) ||
                               other_kind == "string" || other_kind == "concatenated_string";
  return !literal_operand && in_assert_condition(*comparison);
}

bool is_fixture_decorator(TSNode decorator, std::string_view source) {
  const std::vector<std::string_view> segments = decorator_segments(decorator, source);
  return (segments.size() == 2 && segments[0] == "pytest" && segments[1] == "fixture") ||
         (segments.size() == 1 && segments[0] == "fixture");
}

// The nearest enclosing function is decorated as a pytest fixture.
bool is_in_fixture(Lineage literal, std::string_view source) {
  std::optional<Lineage> function = parent_of(literal);
  while (function && !is_kind(function->back(), "function_definition")) {
    function = parent_of(*function);
  }
  if (!function) return false;
  const std::optional<Lineage> decorated = parent_of_kind(*function, "decorated_definition");
  if (!decorated) return false;
  return std::ranges::any_of(named_children(decorated->back()), [&](TSNode child) {
    return is_kind(child, "decorator") && is_fixture_decorator(child, source);
  });
}

bool is_url_keyword_value(Lineage wrapped, std::string_view source) {
  const std::optional<Lineage> argument = parent_of_kind(wrapped, "keyword_argument");
  return argument && same_node(field_child(argument->back(), "value"), wrapped.back()) &&
         text_is_one_of(field_child(argument->back(), "name"), source, kUrlLikeNames);
}

bool is_url_keyed_value(Lineage wrapped, std::string_view source) {
  const std::optional<Lineage> pair = parent_of_kind(wrapped, "pair");
  if (!pair || !same_node(field_child(pair->back(), "value"), wrapped.back())) return false;
  const std::optional<TSNode> key = field_child(pair->back(), "key");
  if (!key || !is_kind(*key, "string")) return false;
  const std::optional<std::string_view> content = literal_content(*key, source);
  return content && is_one_of(*content, kUrlLikeNames);
}

bool is_pure_callee_argument(Lineage wrapped, const RuleContext& context) {
  const std::optional<Lineage> arguments = parent_of_kind(wrapped, "argument_list");
  if (!arguments) return false;
  const std::optional<Lineage> call = parent_of_kind(*arguments, "call");
  if (!call) return false;
  const std::optional<std::string_view> callee = callee_name(call->back(), context.source);
  return callee && context.config.pure_callees.contains(*callee);
}

// The shapes in which a literal is test data rather than a resource the test opens.
bool is_exempt(Lineage literal, const RuleContext& context) {
  const std::string_view source = context.source;
  const Lineage wrapped = unwrap_parentheses(literal);
  return is_assert_message(wrapped) || is_client_route(literal, source) ||
         is_attribute_assignment_value(wrapped) || is_attribute_assignment_argument(wrapped) ||
         is_membership_assert(wrapped) || is_equality_assert_operand(wrapped) ||
         is_in_fixture(literal, source) || is_url_keyword_value(wrapped, source) ||
         is_url_keyed_value(wrapped, source) || is_pure_callee_argument(wrapped, context);
}

// Whether a URL whose text after the scheme is `rest` points at a host that can resolve.
bool has_resolvable_host(std::string_view rest) {
  std::string_view authority = rest.substr(0, rest.find_first_of("#/?"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority.substr(0, authority.find(':'));
  while (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return true;
  std::string lowered(host);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::ranges::none_of(kReservedHostSuffixes,
                              [&](std::string_view suffix) { return lowered.ends_with(suffix); });
}

// Whether the content is an absolute path, a real http(s) URL or a home-directory path.
bool names_external_resource(std::string_view content) {
  if (content.size() <= 1) return content == "/";
  if (content.starts_with("/*")) return false;
  if (content.starts_with("/")) return true;
  if (content.starts_with("http://")) return has_resolvable_host(content.substr(7));
  if (content.starts_with("https://")) return has_resolvable_host(content.substr(8));
  if (content.starts_with("~/") || content.starts_with("~\\")) return true;
  return content.size() >= 3 && is_ascii_letter(content[0]) && content[1] == ':' &&
         content[2] == '\\';
}

bool has_allowed_prefix(std::string_view content, const std::vector<std::string>& prefixes) {
  return std::ranges::any_of(prefixes, [&](const std::string& prefix) {
    return !prefix.empty() && content.starts_with(prefix);
  });
}

void append_escaped(std::string& out, char32_t code_point, std::string_view bytes) {
  const auto escape =
      std::ranges::find(kShortEscapes, code_point, &std::pair<char32_t, std::string_view>::first);
  if (escape != kShortEscapes.end()) {
    out += escape->second;
  } else if (needs_escape(code_point)) {
    char hex[8];
    const auto end =
        std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(code_point), 16).ptr;
    out += "\\u{";
    out.append(hex, end);
    out += '}';
  } else {
    out += bytes;
  }
}

}  // namespace

std::string_view QV005MysteryGuest::docs() const { return embedded::qv005_mystery_guest_md(); }

void QV005MysteryGuest::check(const RuleContext& context, std::vector<Finding>& findings) const {
  for (const TestFunction& test : context.tests) {
    if (!test.body) continue;
    // The lineage reaches up to the decorators of the test, which decide whether it is a fixture.
    std::vector<TSNode> above{test.node};
    if (const std::optional<TSNode> parent = parent_of(test.node)) {
      above.insert(above.begin(), *parent);
    }
    visit_strings_with_lineage(std::move(above), *test.body, test.body_nodes, [&](Lineage node) {
      const TSNode literal = node.back();
      const std::optional<std::string_view> content = literal_content(literal, context.source);
      // The exemptions only read the tree, so testing them last changes no outcome and
      // spares their tree reads for the many literals that name nothing.
      if (content && names_external_resource(*content) &&
          !has_allowed_prefix(*content, context.config.allowed_prefixes) &&
          !is_exempt(node, context)) {
        findings.push_back(
            finding_at(literal, context, code(), std::string(kMessage) + quoted_preview(*content)));
      }
    });
  }
}

std::string quoted_preview(std::string_view content) {
  std::string quoted = "\"";
  std::size_t shown = 0;
  while (!content.empty() && shown < kPreviewLength) {
    const DecodedChar c = decode_char(content);
    append_escaped(quoted, c.code, content.substr(0, c.length));
    content.remove_prefix(c.length);
    ++shown;
  }
  if (!content.empty()) quoted += "...";
  quoted += '"';
  return quoted;
}

}  // namespace quorvel

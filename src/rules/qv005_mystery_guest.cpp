#include "rules/qv005_mystery_guest.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/name_set.h"
#include "quorvel_docs.h"
#include "syntax/names.h"
#include "syntax/tests_in_file.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace quorvel {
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
// First components of absolute paths that name a place on a Linux or macOS machine rather
// than a route or an expression of some other language. A lone "/" is not among them.
constexpr auto kMachineRoots = std::to_array<std::string_view>({
    "Applications", "Library", "System",  "Users", "Volumes", "bin",    "boot",  "dev",
    "etc",          "home",    "lib",     "lib32", "lib64",   "libx32", "media", "mnt",
    "nix",          "opt",     "private", "proc",  "root",    "run",    "sbin",  "snap",
    "srv",          "sys",     "tmp",     "usr",   "var",
});
// Calls, by final identifier, whose direct arguments are paths that they open, create,
// remove or look up on the file system: the builtin `open`, the concrete `pathlib` classes,
// and the file-system functions of `os`, `os.path`, `shutil` and `glob`. Functions that
// only build a path (`join`, `abspath`), and methods whose argument is not a path
// (`write_text`, `replace`), are not among them.
constexpr auto kFileCalls = std::to_array<std::string_view>({
    "Path",       "PosixPath", "WindowsPath", "access",   "chdir",    "chmod",      "chown",
    "chroot",     "copy",      "copy2",       "copyfile", "copymode", "copystat",   "copytree",
    "disk_usage", "exists",    "getatime",    "getctime", "getmtime", "getsize",    "glob",
    "iglob",      "isdir",     "isfile",      "islink",   "ismount",  "lchown",     "lexists",
    "link",       "listdir",   "lstat",       "makedirs", "mkdir",    "mkfifo",     "mknod",
    "move",       "open",      "readlink",    "realpath", "remove",   "removedirs", "rename",
    "renames",    "rmdir",     "rmtree",      "samefile", "scandir",  "stat",       "statvfs",
    "symlink",    "truncate",  "unlink",      "utime",    "walk",
});

constexpr std::size_t kPreviewLength = 80;
constexpr std::string_view kHardcodedResource = "test contains hardcoded external resource: ";
constexpr std::array<std::pair<char32_t, std::string_view>, 6> kShortEscapes = {
    {{'"', "\\\""}, {'\\', "\\\\"}, {'\t', "\\t"}, {'\r', "\\r"}, {'\n', "\\n"}, {'\0', "\\0"}}};

bool text_is_one_of(const SyntaxTree& tree, std::optional<Node> node, Names names) {
  if (!node) return false;
  const std::optional<std::string_view> text = tree.text(*node);
  return text && is_one_of(*text, names);
}

bool same_node(std::optional<Node> a, Node b) { return a && *a == b; }

// A node of a test body together with the ancestors above it, outermost first; the node
// itself is the last element.
using Lineage = std::span<const Node>;

// The lineage of the node's parent; none for the outermost.
std::optional<Lineage> enclosing(Lineage node) {
  if (node.size() < 2) return std::nullopt;
  return node.first(node.size() - 1);
}

std::optional<Lineage> enclosing_of_kind(const SyntaxTree& tree, Lineage node,
                                         std::string_view parent_kind) {
  const std::optional<Lineage> parent = enclosing(node);
  if (!parent || !tree.is_kind(parent->back(), parent_kind)) return std::nullopt;
  return parent;
}

// The node itself, or the outermost of the parentheses directly around it.
Lineage unwrap_parentheses(const SyntaxTree& tree, Lineage node) {
  while (const std::optional<Lineage> parent =
             enclosing_of_kind(tree, node, "parenthesized_expression")) {
    node = *parent;
  }
  return node;
}

// Visits, in pre-order, the string literals among the nodes gathered below `root` with their
// lineage, which starts with `above`, the root's own ancestors.
template <class Visit>
void visit_strings_with_lineage(const SyntaxTree& tree, std::vector<Node> above, Node root,
                                std::span<const BodyNode> gathered, Visit&& visit) {
  std::vector<Node> path = std::move(above);
  const std::size_t base = path.size();
  for (const BodyNode& candidate : gathered) {
    if (candidate.kind != BodyNode::Kind::String || !tree.is_below(candidate.node, root)) {
      continue;
    }
    path.resize(base);
    for (Node at = candidate.node; at != root; at = *tree.parent(at)) path.push_back(at);
    path.push_back(root);
    std::reverse(path.begin() + static_cast<std::ptrdiff_t>(base), path.end());
    visit(Lineage(path));
  }
}

bool has_operator(const SyntaxTree& tree, Node node, Names operators) {
  return tree.any_child(node, [&](Node child) {
    return !tree.is_named(child) && is_one_of(tree.kind(child), operators);
  });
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

// Whether the node is the condition of an `assert` statement.
bool in_assert_condition(const SyntaxTree& tree, Lineage node) {
  const std::optional<Lineage> statement = enclosing_of_kind(tree, node, "assert_statement");
  return statement && same_node(tree.first_named_child(statement->back()), node.back());
}

bool is_assert_message(const SyntaxTree& tree, Lineage wrapped) {
  const std::optional<Lineage> statement = enclosing_of_kind(tree, wrapped, "assert_statement");
  return statement && same_node(tree.named_child(statement->back(), 1), wrapped.back());
}

bool is_client_receiver_name(const SyntaxTree& tree, std::optional<Node> name) {
  if (!name) return false;
  const std::optional<std::string_view> text = tree.text(*name);
  return text && (is_one_of(*text, kClientReceivers) || text->ends_with("_client"));
}

// `client`, `api_client`, `self.client`, ...
bool is_client_receiver(const SyntaxTree& tree, Node receiver) {
  if (tree.is_kind(receiver, "identifier")) return is_client_receiver_name(tree, receiver);
  if (!tree.is_kind(receiver, "attribute")) return false;
  const std::optional<Node> object = tree.field_child(receiver, "object");
  return object && tree.is_kind(*object, "identifier") && tree.text_is(*object, "self") &&
         is_client_receiver_name(tree, tree.field_child(receiver, "attribute"));
}

// The literal is the route of `client.get("/route", ...)` and the like.
bool is_client_route(const SyntaxTree& tree, Lineage literal) {
  const std::optional<Lineage> arguments = enclosing_of_kind(tree, literal, "argument_list");
  if (!arguments) return false;
  std::optional<Node> first_positional;
  tree.any_named_child(arguments->back(), [&](Node child) {
    if (!tree.is_kind(child, "keyword_argument")) first_positional = child;
    return first_positional.has_value();
  });
  if (first_positional != literal.back()) return false;
  const std::optional<Lineage> call = enclosing_of_kind(tree, *arguments, "call");
  if (!call) return false;
  const std::optional<Node> function = tree.field_child(call->back(), "function");
  if (!function || !tree.is_kind(*function, "attribute")) return false;
  if (!text_is_one_of(tree, tree.field_child(*function, "attribute"), kHttpMethods)) return false;
  const std::optional<Node> receiver = tree.field_child(*function, "object");
  return receiver && is_client_receiver(tree, *receiver);
}

// The node is the right-hand side of `obj.attr = ...`.
bool is_attribute_assignment_value(const SyntaxTree& tree, Lineage value) {
  const std::optional<Lineage> assignment = enclosing_of_kind(tree, value, "assignment");
  if (!assignment || !same_node(tree.field_child(assignment->back(), "right"), value.back())) {
    return false;
  }
  const std::optional<Node> left = tree.field_child(assignment->back(), "left");
  return left && tree.is_kind(*left, "attribute");
}

// The node is a positional argument of `obj.attr = f(...)`.
bool is_attribute_assignment_argument(const SyntaxTree& tree, Lineage wrapped) {
  const std::optional<Lineage> arguments = enclosing_of_kind(tree, wrapped, "argument_list");
  if (!arguments) return false;
  const std::optional<Lineage> call = enclosing_of_kind(tree, *arguments, "call");
  return call && is_attribute_assignment_value(tree, unwrap_parentheses(tree, *call));
}

// `assert "/x" in haystack`, where the haystack is not written out inline.
bool is_membership_assert(const SyntaxTree& tree, Lineage wrapped) {
  const std::optional<Lineage> comparison = enclosing_of_kind(tree, wrapped, "comparison_operator");
  if (!comparison) return false;
  const Node node = comparison->back();
  if (tree.named_child_count(node) != 2 ||
      !same_node(tree.first_named_child(node), wrapped.back())) {
    return false;
  }
  constexpr std::array<std::string_view, 1> kIn = {"in"};
  return has_operator(tree, node, kIn) &&
         !is_one_of(tree.kind(*tree.named_child(node, 1)), kInlineCollectionKinds) &&
         in_assert_condition(tree, *comparison);
}

// `assert actual() == "/x"`, also with the literal inside an inline collection.
bool is_equality_assert_operand(const SyntaxTree& tree, Lineage wrapped) {
  Lineage operand = wrapped;
  std::optional<Lineage> comparison = enclosing(operand);
  while (comparison && is_one_of(tree.kind(comparison->back()), kPassedThroughKinds)) {
    operand = *comparison;
    comparison = enclosing(operand);
  }
  if (!comparison || !tree.is_kind(comparison->back(), "comparison_operator")) return false;
  const Node node = comparison->back();
  if (tree.named_child_count(node) != 2) return false;
  const Node left = *tree.named_child(node, 0);
  const Node right = *tree.named_child(node, 1);
  Node other = left;
  if (left == operand.back()) {
    other = right;
  } else if (right == operand.back()) {
    other = left;
  } else {
    return false;
  }
  constexpr std::array<std::string_view, 2> kEquality = {"==", "!="};
  if (!has_operator(tree, node, kEquality)) return false;
  while (tree.is_kind(other, "parenthesized_expression")) {
    const std::optional<Node> inner = tree.first_named_child(other);
    if (!inner) break;
    other = *inner;
  }
  const std::string_view other_kind = tree.kind(other);
  const bool literal_operand = is_one_of(other_kind, kInlineCollectionKinds) ||
                               other_kind == "string" || other_kind == "concatenated_string";
  return !literal_operand && in_assert_condition(tree, *comparison);
}

bool is_fixture_decorator(const SyntaxTree& tree, Node decorator) {
  const std::vector<std::string_view> segments = decorator_segments(tree, decorator);
  return (segments.size() == 2 && segments[0] == "pytest" && segments[1] == "fixture") ||
         (segments.size() == 1 && segments[0] == "fixture");
}

// The nearest enclosing function is decorated as a pytest fixture.
bool is_in_fixture(const SyntaxTree& tree, Lineage literal) {
  std::optional<Lineage> function = enclosing(literal);
  while (function && !tree.is_kind(function->back(), "function_definition")) {
    function = enclosing(*function);
  }
  if (!function) return false;
  const std::optional<Lineage> decorated =
      enclosing_of_kind(tree, *function, "decorated_definition");
  if (!decorated) return false;
  return tree.any_named_child(decorated->back(), [&](Node child) {
    return tree.is_kind(child, "decorator") && is_fixture_decorator(tree, child);
  });
}

bool is_url_keyword_value(const SyntaxTree& tree, Lineage wrapped) {
  const std::optional<Lineage> argument = enclosing_of_kind(tree, wrapped, "keyword_argument");
  return argument && same_node(tree.field_child(argument->back(), "value"), wrapped.back()) &&
         text_is_one_of(tree, tree.field_child(argument->back(), "name"), kUrlLikeNames);
}

bool is_url_keyed_value(const SyntaxTree& tree, Lineage wrapped) {
  const std::optional<Lineage> pair = enclosing_of_kind(tree, wrapped, "pair");
  if (!pair || !same_node(tree.field_child(pair->back(), "value"), wrapped.back())) return false;
  const std::optional<Node> key = tree.field_child(pair->back(), "key");
  if (!key || !tree.is_kind(*key, "string")) return false;
  const std::optional<std::string_view> content = literal_content(tree, *key);
  return content && is_one_of(*content, kUrlLikeNames);
}

bool is_pure_callee_argument(Lineage wrapped, const RuleContext& context) {
  const SyntaxTree& tree = context.tree;
  const std::optional<Lineage> arguments = enclosing_of_kind(tree, wrapped, "argument_list");
  if (!arguments) return false;
  const std::optional<Lineage> call = enclosing_of_kind(tree, *arguments, "call");
  if (!call) return false;
  const std::optional<std::string_view> callee = callee_name(context.tree, call->back());
  return callee && context.settings.of<Qv005Settings>().pure_callees.contains(*callee);
}

// The shapes in which a literal is test data rather than a resource the test opens.
bool is_exempt(Lineage literal, const RuleContext& context) {
  const SyntaxTree& tree = context.tree;
  const Lineage wrapped = unwrap_parentheses(tree, literal);
  return is_assert_message(tree, wrapped) || is_client_route(tree, literal) ||
         is_attribute_assignment_value(tree, wrapped) ||
         is_attribute_assignment_argument(tree, wrapped) || is_membership_assert(tree, wrapped) ||
         is_equality_assert_operand(tree, wrapped) || is_in_fixture(tree, literal) ||
         is_url_keyword_value(tree, wrapped) || is_url_keyed_value(tree, wrapped) ||
         is_pure_callee_argument(wrapped, context);
}

// What a literal's content names.
enum class Resource : std::uint8_t { None, AbsolutePath, Url, HomePath, DrivePath };

// The content is an absolute path, an http(s) URL, a home-directory path or a drive path.
Resource classify(std::string_view content) {
  if (content.size() <= 1) return content == "/" ? Resource::AbsolutePath : Resource::None;
  if (content.starts_with("/*")) return Resource::None;
  if (content.starts_with("/")) return Resource::AbsolutePath;
  if (content.starts_with("http://") || content.starts_with("https://")) return Resource::Url;
  if (content.starts_with("~/") || content.starts_with("~\\")) return Resource::HomePath;
  if (content.size() >= 3 && is_ascii_letter(content[0]) && content[1] == ':' &&
      content[2] == '\\') {
    return Resource::DrivePath;
  }
  return Resource::None;
}

std::string_view without_trailing_dots(std::string_view host) {
  while (host.ends_with('.')) host.remove_suffix(1);
  return host;
}

// The host of an http(s) URL: user information and port dropped, trailing dots removed,
// lower-cased.
std::string url_host(std::string_view url) {
  const std::string_view rest = url.substr(url.find("://") + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("#/?"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return ascii_lower(without_trailing_dots(authority.substr(0, authority.find(':'))));
}

// Whether a URL can reach a real host: one that is not reserved and that the suite does not
// allow. An empty host is reported, since it is no test data either.
bool reaches_real_host(std::string_view url, const std::vector<std::string>& allowed_hosts) {
  const std::string host = url_host(url);
  if (host.empty()) return true;
  const auto reserved = [&](std::string_view suffix) { return host.ends_with(suffix); };
  const auto allowed = [&](const std::string& entry) { return is_host_or_subdomain(host, entry); };
  return std::ranges::none_of(kReservedHostSuffixes, reserved) &&
         std::ranges::none_of(allowed_hosts, allowed);
}

// "/etc/hosts", "/Users/me": the path's first component is a system or user root.
bool is_under_machine_root(std::string_view path) {
  const std::string_view rest = path.substr(1);
  return is_one_of(rest.substr(0, rest.find('/')), kMachineRoots);
}

// The literal is a direct argument, positional or keyword, of `open(...)`, `os.stat(...)` and
// the like.
bool is_file_call_argument(const SyntaxTree& tree, Lineage wrapped) {
  std::optional<Lineage> arguments = enclosing_of_kind(tree, wrapped, "argument_list");
  if (!arguments) {
    const std::optional<Lineage> keyword = enclosing_of_kind(tree, wrapped, "keyword_argument");
    if (!keyword || !same_node(tree.field_child(keyword->back(), "value"), wrapped.back())) {
      return false;
    }
    arguments = enclosing_of_kind(tree, *keyword, "argument_list");
  }
  if (!arguments) return false;
  const std::optional<Lineage> call = enclosing_of_kind(tree, *arguments, "call");
  if (!call) return false;
  const std::optional<std::string_view> callee = callee_name(tree, call->back());
  return callee && is_one_of(*callee, kFileCalls);
}

// An absolute path that names a place on the machine, as opposed to a route, an XPath
// expression or other data that happens to start with "/".
bool names_machine_path(const SyntaxTree& tree, std::string_view path, Lineage literal) {
  return is_under_machine_root(path) ||
         is_file_call_argument(tree, unwrap_parentheses(tree, literal));
}

// Whether the statement is a docstring's: one string literal, or strings written next to
// each other, which Python joins into the one docstring.
bool is_docstring_shape(const SyntaxTree& tree, Node statement) {
  if (is_docstring_statement(tree, statement)) return true;
  if (!tree.is_kind(statement, "expression_statement") || tree.named_child_count(statement) != 1) {
    return false;
  }
  return tree.is_kind(*tree.first_named_child(statement), "concatenated_string");
}

// The literal is a docstring: the first statement of a function or class body.
bool is_docstring(const SyntaxTree& tree, Lineage literal) {
  std::optional<Lineage> statement = enclosing(literal);
  if (statement && tree.is_kind(statement->back(), "concatenated_string")) {
    statement = enclosing(*statement);
  }
  if (!statement || !is_docstring_shape(tree, statement->back())) return false;
  const std::optional<Lineage> block = enclosing_of_kind(tree, *statement, "block");
  if (!block) return false;
  std::optional<Node> first_statement;
  tree.any_named_child(block->back(), [&](Node child) {
    if (!tree.is_kind(child, "comment")) first_statement = child;
    return first_statement.has_value();
  });
  const std::optional<Lineage> owner = enclosing(*block);
  return first_statement == statement->back() && owner &&
         (tree.is_kind(owner->back(), "function_definition") ||
          tree.is_kind(owner->back(), "class_definition"));
}

bool has_allowed_prefix(std::string_view content, const std::vector<std::string>& prefixes) {
  return std::ranges::any_of(prefixes, [&](const std::string& prefix) {
    return !prefix.empty() && content.starts_with(prefix);
  });
}

// Whether a literal whose content names `resource` is reported, all exemptions aside.
bool is_reported(Resource resource, std::string_view content, Lineage literal,
                 const RuleContext& context) {
  const Qv005Settings& settings = context.settings.of<Qv005Settings>();
  if (resource == Resource::None) return false;
  if (resource == Resource::Url && !reaches_real_host(content, settings.allowed_hosts))
    return false;
  if (has_allowed_prefix(content, settings.allowed_prefixes) || is_exempt(literal, context)) {
    return false;
  }
  if (resource == Resource::AbsolutePath && settings.absolute_paths == AbsolutePaths::System &&
      !names_machine_path(context.tree, content, literal)) {
    return false;
  }
  return settings.docstrings || !is_docstring(context.tree, literal);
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

bool is_host_or_subdomain(std::string_view host, std::string_view allowed) {
  return host.ends_with(allowed) &&
         (host.size() == allowed.size() || host[host.size() - allowed.size() - 1] == '.');
}

ResourceShape resource_shape(const SyntaxTree& tree, Node literal) {
  std::vector<Node> lineage{literal};
  for (std::optional<Node> at = tree.parent(literal); at; at = tree.parent(*at)) {
    lineage.push_back(*at);
  }
  std::ranges::reverse(lineage);
  ResourceShape shape;
  const std::optional<std::string_view> content = literal_content(tree, literal);
  if (!content) return shape;
  const Resource resource = classify(*content);
  shape.absolute_path = resource == Resource::AbsolutePath;
  shape.url = resource == Resource::Url;
  if (shape.url) shape.host = url_host(*content);
  shape.machine_path = shape.absolute_path && names_machine_path(tree, *content, lineage);
  shape.docstring = is_docstring(tree, lineage);
  return shape;
}

std::span<const std::string_view> machine_roots() { return kMachineRoots; }

std::span<const std::string_view> file_calls() { return kFileCalls; }

std::optional<std::string> non_empty(std::string_view prefix) {
  if (prefix.empty()) return std::nullopt;
  return std::string(prefix);
}

// A host is compared without its trailing dots, and these characters cannot be part of one
// as the URL test takes it apart.
std::optional<std::string_view> host_name(std::string_view value) {
  if (without_trailing_dots(value).empty() ||
      value.find_first_of("/:@") != std::string_view::npos) {
    return "a host name, not empty and without \"/\", \":\" or \"@\"";
  }
  return std::nullopt;
}

std::optional<std::string> host_key(std::string_view host) {
  return ascii_lower(without_trailing_dots(host));
}

// A host is compared whole with a URL's, so a character no host name holds matches nothing.
std::optional<std::string_view> no_host(std::string_view host) {
  const bool odd = std::ranges::any_of(host, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && !std::isalnum(byte) && c != '.' && c != '-' && c != '_';
  });
  if (odd) return "a host name holds no such character (entries are names, not patterns)";
  return std::nullopt;
}

std::string_view QV005MysteryGuest::docs() const { return embedded::qv005_mystery_guest_md(); }

void QV005MysteryGuest::check(const RuleContext& context, std::vector<Finding>& findings) const {
  const SyntaxTree& tree = context.tree;
  for (const TestFunction& test : context.tests) {
    if (!test.body) continue;
    // The lineage reaches up to the decorators of the test, which decide whether it is a fixture.
    std::vector<Node> above{test.node};
    if (const std::optional<Node> parent = tree.parent(test.node)) {
      above.insert(above.begin(), *parent);
    }
    visit_strings_with_lineage(
        tree, std::move(above), *test.body, test.body_nodes, [&](Lineage node) {
          const Node literal = node.back();
          const std::optional<std::string_view> content = literal_content(tree, literal);
          // The exemptions only read the tree, so testing them after the content changes no
          // outcome and spares their tree reads for the many literals that name nothing.
          if (content && is_reported(classify(*content), *content, node, context)) {
            findings.push_back(
                finding_at(literal, context, code(),
                           std::string(kHardcodedResource) + quoted_preview(*content)));
          }
        });
  }
}

std::optional<std::string_view> literal_content(const SyntaxTree& tree, Node literal) {
  std::optional<Node> content;
  const bool interpolated = tree.any_named_child(literal, [&](Node child) {
    if (tree.is_kind(child, "interpolation")) return true;
    if (!content && tree.is_kind(child, "string_content")) content = child;
    return false;
  });
  if (interpolated) return std::nullopt;
  if (content) return tree.text(*content);
  const std::optional<std::string_view> text = tree.text(literal);
  if (!text) return std::nullopt;
  return between_quotes(*text);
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

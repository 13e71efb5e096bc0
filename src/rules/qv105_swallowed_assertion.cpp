#include "rules/qv105_swallowed_assertion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quorvel_docs.h"
#include "rules/assertions.h"
#include "rules/qv003_no_assertion.h"
#include "syntax/names.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// What a failing assertion raises. unittest's helpers and `assert` raise AssertionError;
// pytest.fail raises an outcome that derives from BaseException alone, which
// `except Exception:` lets through.
enum class Raised { AssertionError, Outcome };

// The exception names whose handler catches each kind of failure.
constexpr std::array<std::string_view, 4> kCatchAssertionError = {
    "AssertionError", "failureException", "Exception", "BaseException"};
constexpr std::array<std::string_view, 1> kCatchOutcome = {"BaseException"};

// Calls in a handler after which the test does not pass: it fails, is skipped or exits.
constexpr std::array<std::string_view, 6> kEndsTheTest = {"fail",     "xfail", "skip",
                                                          "skipTest", "exit",  "_exit"};

// Code that does not run where it is written: a nested function, lambda or class.
bool is_nested_scope(const SyntaxTree& tree, Node node) {
  return tree.is_kind(node, "function_definition") || tree.is_kind(node, "lambda") ||
         tree.is_kind(node, "class_definition");
}

// Walks the code below `root` that runs as part of it, nested scopes left out.
template <class Visit>
bool walk_own_code(const SyntaxTree& tree, Node root, Visit&& visit) {
  return tree.walk_pruned(
      root, [&](Node node) { return !is_nested_scope(tree, node); }, visit);
}

std::uint32_t end_of(const SyntaxTree& tree, Node node) {
  return tree.entries()[node.position].end;
}

// pytest.fail, or a bare fail() as `from pytest import fail` makes it.
Raised raised_by(const SyntaxTree& tree, const BodyNode& assertion) {
  if (assertion.kind != BodyNode::Kind::Call || assertion.callee != "fail") {
    return Raised::AssertionError;
  }
  const std::optional<Node> function = tree.field_child(assertion.node, "function");
  if (!function || tree.is_kind(*function, "identifier")) return Raised::Outcome;
  const std::optional<Node> object = tree.field_child(*function, "object");
  return object && tree.text_is(*object, "pytest") ? Raised::Outcome : Raised::AssertionError;
}

// The expressions an except clause names its exception types with, without the `as` name,
// which the parser may fold with the type into an as_pattern.
std::vector<Node> type_expressions(const SyntaxTree& tree, Node handler) {
  const std::optional<Node> alias = tree.field_child(handler, "alias");
  std::vector<Node> expressions;
  tree.any_named_child(handler, [&](Node child) {
    if (child == alias || tree.is_kind(child, "block") || tree.is_kind(child, "comment")) {
      return false;
    }
    if (tree.is_kind(child, "as_pattern")) {
      const std::optional<Node> value = tree.first_named_child(child);
      if (value && !tree.is_kind(*value, "as_pattern_target")) expressions.push_back(*value);
    } else {
      expressions.push_back(child);
    }
    return false;
  });
  return expressions;
}

// The exception types an except clause names, in source order; none for a bare `except:`.
std::vector<Node> handled_types(const SyntaxTree& tree, Node handler) {
  std::vector<Node> types;
  for (const Node expression : type_expressions(tree, handler)) {
    tree.walk_steps(expression, [&](Node node) {
      const std::string_view k = tree.kind(node);
      if (k == "tuple" || k == "parenthesized_expression" || k == "expression_list") {
        return WalkStep::Continue;
      }
      if (k == "identifier" || k == "attribute") types.push_back(node);
      return WalkStep::SkipChildren;
    });
  }
  return types;
}

// Whether the handler catches what `raised` is: a bare `except:`, or one of the names that
// covers it, alone or in a tuple. A name bound to a tuple elsewhere is not followed.
bool catches(const SyntaxTree& tree, Node handler, Raised raised) {
  if (type_expressions(tree, handler).empty()) return true;
  const std::span<const std::string_view> names =
      raised == Raised::Outcome ? std::span<const std::string_view>(kCatchOutcome)
                                : std::span<const std::string_view>(kCatchAssertionError);
  return std::ranges::any_of(handled_types(tree, handler), [&](Node type) {
    const std::optional<std::string_view> name = final_identifier(tree, type);
    return name && is_one_of(*name, names);
  });
}

std::vector<Node> handlers_of(const SyntaxTree& tree, Node try_statement) {
  std::vector<Node> handlers;
  for (const Node child : tree.named_children(try_statement)) {
    if (tree.is_kind(child, "except_clause") || tree.is_kind(child, "except_group_clause")) {
      handlers.push_back(child);
    }
  }
  return handlers;
}

// The index of the first of a try statement's handlers that catches what `raised` is; later
// ones never see it.
std::optional<std::size_t> catching_handler(const SyntaxTree& tree, std::span<const Node> handlers,
                                            Raised raised) {
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    if (catches(tree, handlers[i], raised)) return i;
  }
  return std::nullopt;
}

// Whether running `root` fails, skips or ends the test: a raise, an assertion, or a call that
// fails, skips or exits.
bool ends_the_test(const SyntaxTree& tree, Node root, const NameSet& assert_helpers) {
  return walk_own_code(tree, root, [&](Node node) {
    if (tree.is_kind(node, "raise_statement") || tree.is_kind(node, "assert_statement")) {
      return true;
    }
    if (!tree.is_kind(node, "call")) return false;
    const std::optional<std::string_view> name = callee_name(tree, node);
    return name && (is_assertion_helper(*name, assert_helpers) || is_one_of(*name, kEndsTheTest));
  });
}

// A name that an assignment binds or stores into: a target's name, attribute or subscripted
// container, with the position of the assignment.
struct Assigned {
  std::uint32_t position;
  std::string_view name;
};

// The names that the assignments below `root` bind or store into, in document order.
std::vector<Assigned> assigned_names(const SyntaxTree& tree, Node root) {
  std::vector<Assigned> assigned;
  walk_own_code(tree, root, [&](Node statement) {
    if (!tree.is_kind(statement, "assignment") &&
        !tree.is_kind(statement, "augmented_assignment")) {
      return false;
    }
    const std::optional<Node> left = tree.field_child(statement, "left");
    if (!left) return false;
    const auto record = [&](std::optional<Node> target) {
      const std::optional<std::string_view> text = target ? tree.text(*target) : std::nullopt;
      if (text) assigned.push_back({statement.position, *text});
    };
    tree.walk_steps(*left, [&](Node node) {
      const std::string_view k = tree.kind(node);
      if (k == "identifier" || k == "attribute") {
        record(node);
      } else if (k == "subscript") {
        record(tree.field_child(node, "value"));
      } else if (k == "pattern_list" || k == "tuple_pattern" || k == "list_pattern" ||
                 k == "tuple" || k == "list" || k == "parenthesized_expression") {
        return WalkStep::Continue;
      }
      return WalkStep::SkipChildren;
    });
    return false;
  });
  return assigned;
}

// The names a handler records the failure in: what it assigns, and the receivers of the
// methods it calls, as `errors.append(e)`. The test's own `self` or `cls` is no record,
// whatever is called on it.
std::vector<std::string_view> recorded_names(const SyntaxTree& tree, Node handler) {
  std::vector<std::string_view> names;
  for (const Assigned& assigned : assigned_names(tree, handler)) names.push_back(assigned.name);
  walk_own_code(tree, handler, [&](Node node) {
    if (!tree.is_kind(node, "call")) return false;
    const std::optional<Node> function = tree.field_child(node, "function");
    if (!function || !tree.is_kind(*function, "attribute")) return false;
    const std::optional<Node> object = tree.field_child(*function, "object");
    const std::optional<std::string_view> text = object ? tree.text(*object) : std::nullopt;
    if (text && *text != "self" && *text != "cls") names.push_back(*text);
    return false;
  });
  return names;
}

// Whether the identifier is the name of an attribute or of a keyword argument rather than a
// variable that is read.
bool names_a_member(const SyntaxTree& tree, Node identifier) {
  const std::optional<Node> parent = tree.parent(identifier);
  if (!parent) return false;
  if (tree.is_kind(*parent, "attribute")) return tree.field_child(*parent, "object") != identifier;
  if (tree.is_kind(*parent, "keyword_argument")) {
    return tree.field_child(*parent, "name") == identifier;
  }
  return false;
}

// Where each variable and attribute chain is last mentioned in a test body, found in one walk
// the first time it is asked for, so that a test of many try statements is read once.
class LastMentions {
 public:
  LastMentions(const SyntaxTree& tree, Node body) : tree_(tree), body_(body) {}

  // Whether `name` is mentioned after `position`.
  bool after(std::string_view name, std::uint32_t position) {
    if (!found_) find();
    const auto last = last_.find(name);
    return last != last_.end() && last->second >= position;
  }

 private:
  void find() {
    found_ = true;
    tree_.walk(body_, [&](Node node) {
      const bool variable = tree_.is_kind(node, "identifier") && !names_a_member(tree_, node);
      if (!variable && !tree_.is_kind(node, "attribute")) return false;
      if (const std::optional<std::string_view> text = tree_.text(node)) {
        last_[*text] = node.position;
      }
      return false;
    });
  }

  const SyntaxTree& tree_;
  Node body_;
  bool found_ = false;
  std::unordered_map<std::string_view, std::uint32_t> last_;
};

// What a handler does with a failure it catches, looked up once per try statement.
struct HandlerOutcome {
  // It raises, asserts, fails, skips or exits.
  bool ends_the_test = false;
  // It records the failure in a name that the test reads after it.
  bool records_it = false;
  // The last assignment of the try body whose name the test reads after the handler: the
  // failure of an assertion before it leaves that name unset.
  std::optional<std::uint32_t> last_observed_assignment;
};

HandlerOutcome outcome_of(const SyntaxTree& tree, Node try_body, Node handler,
                          const NameSet& assert_helpers, LastMentions& mentions) {
  HandlerOutcome outcome;
  outcome.ends_the_test = ends_the_test(tree, handler, assert_helpers);
  if (outcome.ends_the_test) return outcome;
  const std::uint32_t after = end_of(tree, handler);
  outcome.records_it =
      std::ranges::any_of(recorded_names(tree, handler),
                          [&](std::string_view name) { return mentions.after(name, after); });
  for (const Assigned& assigned : assigned_names(tree, try_body)) {
    if (mentions.after(assigned.name, after)) outcome.last_observed_assignment = assigned.position;
  }
  return outcome;
}

// Whether the handler lets the test pass although the assertion failed: it neither ends the
// test nor leaves a trace that the test reads later, as a list of failures asserted empty or
// a flag asserted set. A name the try body assigns after the assertion is such a trace too.
bool swallows(const HandlerOutcome& outcome, std::uint32_t assertion_end) {
  return !outcome.ends_the_test && !outcome.records_it &&
         !(outcome.last_observed_assignment && *outcome.last_observed_assignment >= assertion_end);
}

// Whether the try statement expects its body to raise: its `else` clause fails the test, as in
// a test of an assertion helper that must reject its input.
bool expects_the_body_to_raise(const SyntaxTree& tree, Node try_statement,
                               const NameSet& assert_helpers) {
  return tree.any_named_child(try_statement, [&](Node child) {
    return tree.is_kind(child, "else_clause") && ends_the_test(tree, child, assert_helpers);
  });
}

// The handler's clause as written up to its colon, on one line and quoted as code:
// "`except (KeyError, Exception):`".
std::string handler_header(const SyntaxTree& tree, Node handler) {
  std::string header = "`except";
  tree.any_child(handler, [&](Node child) {
    if (tree.is_kind(child, "*")) header += '*';
    return false;
  });
  bool first = true;
  for (const Node expression : type_expressions(tree, handler)) {
    header += std::exchange(first, false) ? " " : ", ";
    bool in_space = false;
    for (const char c : tree.text(expression).value_or("")) {
      const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\\';
      if (space && !in_space) header += ' ';
      if (!space) header += c;
      in_space = space;
    }
  }
  header += ":`";
  return header;
}

// Whether a loop around the try statement, inside the test, fails the test from its `else`
// clause: a retry loop whose handler goes on to the next attempt and whose exhaustion fails.
bool retried_until_the_loop_fails(const SyntaxTree& tree, Node try_statement, Node test_body,
                                  const NameSet& assert_helpers) {
  for (std::optional<Node> node = tree.parent(try_statement); node && *node != test_body;
       node = tree.parent(*node)) {
    if (is_nested_scope(tree, *node)) return false;
    if (!tree.is_kind(*node, "for_statement") && !tree.is_kind(*node, "while_statement")) continue;
    const std::optional<Node> otherwise = tree.field_child(*node, "alternative");
    if (otherwise && ends_the_test(tree, *otherwise, assert_helpers)) return true;
  }
  return false;
}

bool is_assertion(const BodyNode& candidate, const NameSet& assert_helpers) {
  return is_asserting_body_node(candidate, assert_helpers, [](Node) { return false; });
}

// Whether the handler names AssertionError itself, as a test does that expects the assertion
// to fail, rather than catching it with everything else.
bool names_assertion_error(const SyntaxTree& tree, Node handler) {
  return std::ranges::any_of(handled_types(tree, handler), [&](Node type) {
    const std::optional<std::string_view> name = final_identifier(tree, type);
    return name && (*name == "AssertionError" || *name == "failureException");
  });
}

// The assertion quoted as code when it fails whatever the code under test does, as the
// `self.fail(...)` after a call that should have raised; none for an assertion that checks
// something.
std::optional<std::string> unconditional_failure(const SyntaxTree& tree, Node assertion) {
  if (tree.is_kind(assertion, "call")) {
    const std::optional<Node> function = tree.field_child(assertion, "function");
    const std::optional<std::string_view> text = function ? tree.text(*function) : std::nullopt;
    if (!text || callee_name(tree, assertion) != "fail") return std::nullopt;
    std::string quoted = "`";
    quoted += *text;
    quoted += "(...)`";
    return quoted;
  }
  const std::optional<Node> condition = tree.first_named_child(assertion);
  if (!condition || !(tree.is_kind(*condition, "false") || tree.text_is(*condition, "0"))) {
    return std::nullopt;
  }
  std::string quoted = "`assert ";
  quoted += tree.text(*condition).value_or("");
  quoted += '`';
  return quoted;
}

// An assertion and the handler that swallows its failure.
struct Swallowed {
  Node assertion;
  Node handler;
};

// The first assertion in the body of the try statement whose failure one of its handlers
// swallows. `below` holds the test's body nodes that follow the try statement.
std::optional<Swallowed> first_swallowed(const SyntaxTree& tree, Node try_statement,
                                         std::span<const BodyNode> below,
                                         const NameSet& assert_helpers, LastMentions& mentions) {
  const std::optional<Node> try_body = tree.field_child(try_statement, "body");
  if (!try_body) return std::nullopt;
  const std::vector<Node> handlers = handlers_of(tree, try_statement);
  std::vector<std::optional<HandlerOutcome>> outcomes(handlers.size());
  for (const BodyNode& candidate : below) {
    if (!tree.is_below(candidate.node, try_statement)) break;
    if (candidate.nested || !tree.is_below(candidate.node, *try_body) ||
        !is_assertion(candidate, assert_helpers)) {
      continue;
    }
    const std::optional<std::size_t> index =
        catching_handler(tree, handlers, raised_by(tree, candidate));
    if (!index) continue;
    std::optional<HandlerOutcome>& outcome = outcomes[*index];
    if (!outcome) outcome = outcome_of(tree, *try_body, handlers[*index], assert_helpers, mentions);
    if (swallows(*outcome, end_of(tree, candidate.node))) {
      return Swallowed{candidate.node, handlers[*index]};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view QV105SwallowedAssertion::docs() const {
  return embedded::qv105_swallowed_assertion_md();
}

void QV105SwallowedAssertion::check(const RuleContext& context,
                                    std::vector<Finding>& findings) const {
  const SyntaxTree& tree = context.tree;
  const NameSet& assert_helpers = context.settings.of<Qv003Settings>().assert_helpers;
  for (const TestFunction& test : context.tests) {
    if (!test.body || test.skipped) continue;
    // One finding per swallowing try statement; an assertion below several of them is
    // reported once, by the outermost.
    std::vector<Node> reported;
    LastMentions mentions(tree, *test.body);
    const std::span<const BodyNode> nodes = test.body_nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node statement = nodes[i].node;
      if (nodes[i].nested || !tree.is_kind(statement, "try_statement") ||
          expects_the_body_to_raise(tree, statement, assert_helpers) ||
          retried_until_the_loop_fails(tree, statement, *test.body, assert_helpers)) {
        continue;
      }
      const std::optional<Swallowed> swallowed =
          first_swallowed(tree, statement, nodes.subspan(i + 1), assert_helpers, mentions);
      if (!swallowed || std::ranges::find(reported, swallowed->assertion) != reported.end()) {
        continue;
      }
      reported.push_back(swallowed->assertion);
      const std::string handler = handler_header(tree, swallowed->handler);
      std::string message;
      if (const std::optional<std::string> failure =
              unconditional_failure(tree, swallowed->assertion)) {
        message = *failure + " cannot fail the test: " + handler +
                  " swallows it; catch only the expected error or use `pytest.raises`";
      } else if (names_assertion_error(tree, swallowed->handler)) {
        message = "assertion cannot fail the test: " + handler +
                  " swallows it; expect the failure with `pytest.raises` or fail in `else:`";
      } else {
        message = "assertion cannot fail the test: " + handler +
                  " swallows it; move it after the `try` or re-raise";
      }
      findings.push_back(finding_at(swallowed->assertion, context, code(), std::move(message)));
    }
  }
}

}  // namespace quorvel

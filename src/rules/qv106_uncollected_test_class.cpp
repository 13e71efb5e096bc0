#include "rules/qv106_uncollected_test_class.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "quorvel_docs.h"
#include "syntax/names.h"
#include "syntax/tests_in_file.h"

namespace quorvel {
namespace {

// A constructor other than `object`'s, which stops pytest from making an instance of the class.
struct Constructor {
  std::string_view dunder;  // "__init__" or "__new__"
  std::string origin;       // empty when the class defines it, else "@dataclass" or a base's name
  // It needs arguments that pytest would never pass: whoever wrote it makes the instances.
  bool needs_arguments = false;
};

// What the rule knows of a class defined outside any function.
struct ClassFacts {
  Node node;
  std::string_view name;
  Node scope;  // the class whose body holds it, or the root
  // Every base is `object`, `ABC` or a plain class of the file, so that none can bring in a
  // TestCase, whose classes unittest collects whatever their constructor.
  bool plain = true;
  bool opted_out = false;  // `__test__ = False`, its own or a base's
  std::optional<Constructor> constructor = std::nullopt;
};

bool is_test_class_name(std::string_view name) { return name.starts_with("Test"); }

bool is_definition(const SyntaxTree& tree, Node node) {
  return tree.is_kind(node, "function_definition") || tree.is_kind(node, "class_definition") ||
         tree.is_kind(node, "lambda");
}

// The class whose body holds `klass`, or the root for a module-level class. Only called on
// classes outside functions, so every definition above is a class.
Node enclosing_scope(const SyntaxTree& tree, Node klass) {
  for (std::optional<Node> up = tree.parent(klass); up; up = tree.parent(*up)) {
    if (tree.is_kind(*up, "class_definition")) return *up;
  }
  return tree.root();
}

// Visits the statements of a class body, in nested blocks such as `if` too, but not the
// bodies of the functions and classes it defines.
template <class Visit>
void walk_own_body(const SyntaxTree& tree, Node body, Visit&& visit) {
  tree.walk_steps(body, [&](Node node) {
    visit(node);
    return node != body && is_definition(tree, node) ? WalkStep::SkipChildren : WalkStep::Continue;
  });
}

// Whether a method has a parameter after its receiver that has no default.
bool needs_arguments(const SyntaxTree& tree, Node function) {
  const std::optional<Node> parameters = tree.field_child(function, "parameters");
  if (!parameters) return false;
  bool receiver = true;
  return tree.any_named_child(*parameters, [&](Node parameter) {
    const bool named =
        tree.is_kind(parameter, "identifier") ||
        (tree.is_kind(parameter, "typed_parameter") && tree.first_named_child(parameter) &&
         tree.is_kind(*tree.first_named_child(parameter), "identifier"));
    return named && !std::exchange(receiver, false);
  });
}

// The value of the call's keyword argument named one of `names`, if it has one.
std::optional<Node> keyword_value(const SyntaxTree& tree, Node call,
                                  std::initializer_list<std::string_view> names) {
  const std::optional<Node> arguments = tree.field_child(call, "arguments");
  if (!arguments) return std::nullopt;
  for (const Node argument : tree.named_children(*arguments)) {
    if (!tree.is_kind(argument, "keyword_argument")) continue;
    const std::optional<Node> key = tree.field_child(argument, "name");
    const std::optional<std::string_view> text = key ? tree.text(*key) : std::nullopt;
    if (text && std::ranges::find(names, *text) != names.end()) {
      return tree.field_child(argument, "value");
    }
  }
  return std::nullopt;
}

// Whether the class body declares a field that a generated `__init__` takes without a
// default: `name: type` (not a ClassVar), or a `field()` / `attr.ib()` without one.
bool has_required_field(const SyntaxTree& tree, Node body) {
  bool required = false;
  walk_own_body(tree, body, [&](Node node) {
    if (required || !tree.is_kind(node, "assignment")) return;
    const std::optional<Node> type = tree.field_child(node, "type");
    const std::optional<Node> value = tree.field_child(node, "right");
    if (!value) {
      const std::optional<std::string_view> text = type ? tree.text(*type) : std::nullopt;
      required = text && !text->contains("ClassVar");
      return;
    }
    if (!tree.is_kind(*value, "call")) return;
    const std::optional<std::string_view> callee = callee_name(tree, *value);
    required = callee && (*callee == "field" || *callee == "ib" || *callee == "attrib") &&
               !keyword_value(tree, *value, {"default", "default_factory", "factory"});
  });
  return required;
}

// The decorator that gives the class a generated `__init__` (`@dataclass`, `@attr.s`,
// `@attrs.define`, ...) as written, unless it passes `init=False`.
std::optional<std::string> init_generating_decorator(const SyntaxTree& tree, Node klass) {
  const std::optional<Node> decorated = tree.parent(klass);
  if (!decorated || !tree.is_kind(*decorated, "decorated_definition")) return std::nullopt;
  for (const Node decorator : tree.named_children(*decorated)) {
    if (!tree.is_kind(decorator, "decorator")) continue;
    const std::vector<std::string_view> segments = decorator_segments(tree, decorator);
    if (segments.empty()) continue;
    const std::string_view last = segments.back();
    const bool from_attrs =
        segments.size() == 2 && (segments[0] == "attr" || segments[0] == "attrs");
    const bool generates =
        last == "dataclass" || (from_attrs && (last == "s" || last == "attrs" || last == "define" ||
                                               last == "frozen" || last == "mutable"));
    if (!generates) continue;
    const std::optional<Node> call = tree.first_named_child(decorator);
    if (call && tree.is_kind(*call, "call")) {
      const std::optional<Node> init = keyword_value(tree, *call, {"init"});
      if (init && tree.is_kind(*init, "false")) continue;
    }
    std::string written = "@";
    for (const std::string_view segment : segments) {
      if (written.size() > 1) written += '.';
      written += segment;
    }
    return written;
  }
  return std::nullopt;
}

// Reads the class's own constructor and `__test__` from its body and decorators.
void read_own_definitions(const SyntaxTree& tree, Node klass, Node body, ClassFacts& facts) {
  std::optional<Node> init;
  std::optional<Node> new_method;
  walk_own_body(tree, body, [&](Node node) {
    if (tree.is_kind(node, "function_definition")) {
      const std::optional<Node> name = tree.field_child(node, "name");
      if (name && tree.text_is(*name, "__init__")) init = node;
      if (name && tree.text_is(*name, "__new__")) new_method = node;
    } else if (tree.is_kind(node, "assignment")) {
      const std::optional<Node> left = tree.field_child(node, "left");
      const std::optional<Node> right = tree.field_child(node, "right");
      if (left && tree.text_is(*left, "__test__")) {
        facts.opted_out = right && tree.is_kind(*right, "false");
      }
    }
  });
  // pytest looks for `__init__` first, and names it when the class has both.
  if (init) {
    facts.constructor = Constructor{"__init__", "", needs_arguments(tree, *init)};
  } else if (new_method) {
    facts.constructor = Constructor{"__new__", "", needs_arguments(tree, *new_method)};
  } else if (std::optional<std::string> decorator = init_generating_decorator(tree, klass)) {
    facts.constructor =
        Constructor{"__init__", std::move(*decorator), has_required_field(tree, body)};
  }
}

// The class that `name` names in the bases of a class of `scope`: the last class of that name
// defined before it, in that scope or else at module level, as Python looks the name up when
// the class statement runs.
const ClassFacts* class_named(const std::vector<ClassFacts>& known, std::string_view name,
                              Node scope, Node root) {
  const auto in = [&](Node wanted) -> const ClassFacts* {
    const auto found = std::ranges::find_if(known.rbegin(), known.rend(), [&](const ClassFacts& c) {
      return c.name == name && c.scope == wanted;
    });
    return found == known.rend() ? nullptr : &*found;
  };
  const ClassFacts* local = in(scope);
  return local || scope == root ? local : in(root);
}

// Reads the bases of the class: whether all are plain, and what it inherits from those of the
// file. Keyword arguments such as `metaclass=` are not bases.
void read_bases(const SyntaxTree& tree, Node klass, const std::vector<ClassFacts>& known,
                ClassFacts& facts) {
  const std::optional<Node> superclasses = tree.field_child(klass, "superclasses");
  if (!superclasses) return;
  for (const Node base : tree.named_children(*superclasses)) {
    if (tree.is_kind(base, "keyword_argument") || tree.is_kind(base, "comment")) continue;
    const std::optional<std::string_view> name = final_identifier(tree, base);
    if (!name || name->ends_with("TestCase")) {
      facts.plain = false;
      continue;
    }
    if (*name == "object" || *name == "ABC") continue;
    const ClassFacts* parent = tree.is_kind(base, "identifier")
                                   ? class_named(known, *name, facts.scope, tree.root())
                                   : nullptr;
    if (!parent || !parent->plain) {
      facts.plain = false;
      continue;
    }
    facts.opted_out = facts.opted_out || parent->opted_out;
    if (!parent->constructor) continue;
    if (!facts.constructor) {
      facts.constructor = Constructor{parent->constructor->dunder, std::string(*name),
                                      parent->constructor->needs_arguments};
    } else if (facts.constructor->origin.starts_with('@')) {
      // A generated `__init__` takes the fields of the bases as well.
      facts.constructor->needs_arguments |= parent->constructor->needs_arguments;
    }
  }
}

// Whether pytest would look into the class: at module level, or nested only in classes it
// collects.
bool in_collected_scope(const SyntaxTree& tree, const std::vector<ClassFacts>& known,
                        const ClassFacts& facts) {
  for (Node scope = facts.scope; scope != tree.root();) {
    const auto outer = std::ranges::find(known, scope, &ClassFacts::node);
    if (outer == known.end() || !is_test_class_name(outer->name) || !outer->plain ||
        outer->opted_out) {
      return false;
    }
    scope = outer->scope;
  }
  return true;
}

// Whether pytest would pass over the class for its constructor, which it cannot call: a class
// named as a test class, whose constructor needs no arguments (one that does is made by its
// author's code), in a scope pytest collects from, neither a TestCase, nor opted out with
// `__test__ = False`, nor skip-marked (its tests were not meant to run).
bool is_uncollectable_test_class(const SyntaxTree& tree, const std::vector<ClassFacts>& known,
                                 const ClassFacts& facts) {
  return is_test_class_name(facts.name) && facts.constructor &&
         !facts.constructor->needs_arguments && facts.plain && !facts.opted_out &&
         in_collected_scope(tree, known, facts) && !has_skip_marker(tree, tree.parent(facts.node));
}

// The names that the file calls, as the final identifier of each call's function.
std::unordered_set<std::string_view> called_names(const SyntaxTree& tree) {
  std::unordered_set<std::string_view> names;
  tree.walk(tree.root(), [&](Node node) {
    if (tree.is_kind(node, "call")) {
      if (const std::optional<std::string_view> name = callee_name(tree, node)) names.insert(*name);
    }
    return false;
  });
  return names;
}

// Whether code of the class calls one of its tests through `self`, as a suite that runs
// itself does.
bool calls_own_tests(const SyntaxTree& tree, Node klass) {
  return tree.walk(klass, [&](Node node) {
    if (!tree.is_kind(node, "call")) return false;
    const std::optional<Node> function = tree.field_child(node, "function");
    if (!function || !tree.is_kind(*function, "attribute")) return false;
    const std::optional<Node> object = tree.field_child(*function, "object");
    const std::optional<Node> attribute = tree.field_child(*function, "attribute");
    const std::optional<std::string_view> name = attribute ? tree.text(*attribute) : std::nullopt;
    return object && tree.text_is(*object, "self") && name && name->starts_with("test_");
  });
}

std::string uncollected_message(const Constructor& constructor, std::size_t tests) {
  std::string message = "test class ";
  if (constructor.origin.empty()) {
    message += "has `";
  } else if (constructor.origin.starts_with('@')) {
    message += "gets `";
  } else {
    message += "inherits `";
  }
  message += constructor.dunder;
  message += '`';
  if (!constructor.origin.empty()) {
    message += " from `";
    message += constructor.origin;
    message += '`';
  }
  message += ", so pytest never collects it and ";
  if (tests == 1) {
    message += "its test never runs";
  } else {
    message += "none of its ";
    message += std::to_string(tests);
    message += " tests runs";
  }
  message += "; move the setup into `setup_method` or a fixture";
  return message;
}

}  // namespace

std::string_view QV106UncollectedTestClass::baseline_key(std::string_view message) const {
  return message.substr(0, message.find(", so pytest"));
}

std::string_view QV106UncollectedTestClass::docs() const {
  return embedded::qv106_uncollected_test_class_md();
}

void QV106UncollectedTestClass::check(const RuleContext& context,
                                      std::vector<Finding>& findings) const {
  const SyntaxTree& tree = context.tree;
  // In document order, so that the classes a class statement can name as bases come first.
  std::vector<ClassFacts> known;
  std::optional<std::unordered_set<std::string_view>> called;
  tree.walk_steps(tree.root(), [&](Node node) {
    // A class defined in a function is never collected, nor can a module's class derive from it.
    if (tree.is_kind(node, "function_definition") || tree.is_kind(node, "lambda")) {
      return WalkStep::SkipChildren;
    }
    if (!tree.is_kind(node, "class_definition")) return WalkStep::Continue;
    const std::optional<Node> name = tree.field_child(node, "name");
    const std::optional<Node> body = tree.field_child(node, "body");
    const std::optional<std::string_view> name_text = name ? tree.text(*name) : std::nullopt;
    if (!name_text || !body) return WalkStep::SkipChildren;
    ClassFacts facts{.node = node, .name = *name_text, .scope = enclosing_scope(tree, node)};
    read_own_definitions(tree, node, *body, facts);
    read_bases(tree, node, known, facts);
    known.push_back(facts);

    if (!is_uncollectable_test_class(tree, known, facts)) return WalkStep::Continue;
    const auto tests = static_cast<std::size_t>(std::ranges::count_if(
        context.tests, [&](const TestFunction& test) { return tree.is_below(test.node, node); }));
    if (tests == 0) return WalkStep::Continue;
    // A class that the file makes instances of, or that calls its own tests, is run by its
    // author's code rather than by pytest.
    if (!called) called = called_names(tree);
    if (called->contains(facts.name) || calls_own_tests(tree, node)) return WalkStep::Continue;
    findings.push_back(
        finding_at(*name, context, code(), uncollected_message(*facts.constructor, tests)));
    return WalkStep::Continue;
  });
}

}  // namespace quorvel

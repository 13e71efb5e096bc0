/*
 * Finds and describes Python tests directly on tree-sitter nodes, classifies their assertions and
 * turns nodes into findings. Grammar names and body categories are tabulated once at start-up.
 * While an IndexedTree is alive, its pre-order index is the active one for its thread, and child
 * and parent lookups use it; for nodes it does not hold they fall back to the tree-sitter runtime.
 * The test queries build on those lookups and give the same answers either way, so the index
 * affects only speed. Returned nodes and text views borrow from the caller's tree and source,
 * which must outlive them.
 */
#include "tests_in_file.h"

#include <algorithm>
#include <new>
#include <span>
#include <unordered_map>

#include "syntax/fast_node_table.h"
#include "syntax/parse.h"
#include "utf8.h"

namespace quorvel {
namespace {

// The names of the Python grammar's node kinds and fields, indexed by symbol and by
// field id, measured once instead of on every lookup.
struct GrammarNames {
  // The views borrow the strings of the grammar itself, which last as long as the program.
  std::vector<std::string_view> symbols;
  std::unordered_map<std::string_view, TSFieldId> fields;
};

GrammarNames grammar_names() {
  const TSLanguage* language = tree_sitter_python();
  GrammarNames names;
  names.symbols.resize(ts_language_symbol_count(language));
  for (std::size_t symbol = 0; symbol < names.symbols.size(); ++symbol) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol));
    // A symbol without a name keeps its empty view, since building a string_view from a null
    // pointer is undefined.
    if (name) names.symbols[symbol] = name;
  }
  // Field ids run from 1 up to and including the count, because tree-sitter reserves 0 for no
  // field.
  for (TSFieldId field = 1; field <= ts_language_field_count(language); ++field) {
    if (const char* name = ts_language_field_name_for_id(language, field)) {
      names.fields.emplace(name, field);
    }
  }
  return names;
}

// Must stay above the other namespace-scope tables here that read it: initialisation within one
// source file follows the order of definition, and kBodyCategories would otherwise be sized from
// an empty vector.
const GrammarNames kGrammarNames = grammar_names();

// Points at the index of the innermost live IndexedTree on this thread, without owning it; null
// when there is none.
thread_local const NodeIndex* active_index = nullptr;

// The storage of the last index this thread let go of: files come one after another on a
// thread, and a table reused is neither allocated nor faulted in again. Storage for more
// nodes than this is given back, so that one large file does not hold memory for the rest
// of the run.
thread_local NodeStorage spare_storage;
constexpr std::uint32_t kKeptStorageNodes = 1 << 16;

}  // namespace

namespace detail {

const std::vector<std::string_view>& kind_names = kGrammarNames.symbols;
// The 17 is the byte length of the name and must change with it; true asks for the named symbol
// rather than an anonymous token.
const TSSymbol line_continuation_symbol =
    ts_language_symbol_for_name(tree_sitter_python(), "line_continuation", 17, true);

}  // namespace detail

// Fills the index in spare storage when that is large enough, and otherwise in a new array. Any
// failure leaves tree_ null, which makes position refuse nodes, so callers fall back instead of
// seeing an error.
NodeIndex::NodeIndex(const TSTree* tree, NodeStorage storage)
    : tree_(tree), storage_(std::move(storage)) {
  const std::uint32_t count = preorder_node_count(tree);
  // Storage moved from keeps its capacity figure but no entries.
  if (!storage_.entries || storage_.capacity < count) {
    // The nothrow form yields null when memory runs out, and the capacity then becomes 0 to match.
    storage_.entries.reset(new (std::nothrow) PreorderNode[count]);
    storage_.capacity = storage_.entries ? count : 0;
  }
  if (storage_.entries && preorder_nodes(tree, storage_.entries.get(), count) == count) {
    // Storage for 500 nodes reused for a tree of 300 still holds old entries past the end, so
    // count_ and not the capacity bounds every search.
    count_ = count;
  } else {
    // Without every node the index would hide some from walks; leave them to cursors.
    tree_ = nullptr;
  }
}

// Maps a runtime node to its place in the index by a binary search on the start byte, then a
// comparison of ids among the nodes that share it.
std::optional<std::uint32_t> NodeIndex::position(TSNode node) const {
  // Nodes of another tree are turned away here. A null node carries a null tree pointer, which
  // equals tree_ when the index is unusable, so it needs the second test.
  if (node.tree != tree_ || ts_node_is_null(node)) return std::nullopt;
  // Pre-order keeps start bytes in ascending order; the nodes sharing one start byte are
  // a short chain of ancestors and descendants.
  const std::uint32_t start = ts_node_start_byte(node);
  // An entry's context is its node's, whose first word is the start byte.
  const std::span<const PreorderNode> nodes(storage_.entries.get(), count_);
  // With start bytes 0, 0, 4, 4, 4, 9 and a node starting at 4, the search lands on entry 2 and
  // the loop compares entries 2 to 4.
  auto it = std::ranges::lower_bound(nodes, start, {},
                                     [](const PreorderNode& entry) { return entry.context[0]; });
  for (; it != nodes.end() && it->context[0] == start; ++it) {
    if (it->id == node.id) return static_cast<std::uint32_t>(it - nodes.begin());
  }
  return std::nullopt;
}

std::optional<std::uint32_t> NodeIndex::parent(std::uint32_t position) const {
  // The position is not checked, so it has to come from this index.
  const std::uint32_t parent = storage_.entries[position].parent;
  if (parent == PREORDER_NO_PARENT) return std::nullopt;
  return parent;
}

// Empties the index along with giving up its array, so that a later position call finds nothing
// instead of reading entries that have moved away.
NodeStorage NodeIndex::release() && {
  tree_ = nullptr;
  count_ = 0;
  return std::move(storage_);
}

// Takes the thread's spare storage and remembers the index that was active. A second IndexedTree
// built while this one lives finds the spare already taken and allocates its own.
IndexedTree::IndexedTree(const TSTree* tree)
    : index_(tree, std::move(spare_storage)), previous_(active_index) {
  // The thread keeps a pointer to this member, so the object must stay at its address while it is
  // active.
  active_index = &index_;
}

// The previous index is restored before the storage leaves this one, so the active pointer does
// not refer to an emptied index. This requires scopes on a thread to end in the reverse order of
// their creation.
IndexedTree::~IndexedTree() {
  active_index = previous_;
  NodeStorage storage = std::move(index_).release();
  // Storage for exactly 65536 nodes is still kept; anything larger is freed when the local goes
  // out of scope.
  if (storage.capacity <= kKeptStorageNodes) spare_storage = std::move(storage);
}

const NodeIndex* active_node_index() { return active_index; }

std::optional<TSNode> field_child(TSNode node, std::string_view name) {
  // A known name goes straight to its id. An unknown one is passed to the runtime by name, which
  // answers with a null node, and so gives none.
  const auto field = kGrammarNames.fields.find(name);
  const TSNode child =
      field != kGrammarNames.fields.end()
          ? ts_node_child_by_field_id(node, field->second)
          : ts_node_child_by_field_name(node, name.data(), static_cast<std::uint32_t>(name.size()));
  if (ts_node_is_null(child)) return std::nullopt;
  return child;
}

std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> children;
  if (const NodeIndex* index = active_node_index()) {
    if (const std::optional<std::uint32_t> at = index->position(node)) {
      // Stepping to the end of each child's subtree lands on its next sibling. For a node at 4
      // ending at 10 whose first child at 5 ends at 8, the loop visits 5 and 8.
      for (std::uint32_t i = *at + 1; i < index->end(*at); i = index->end(i)) {
        const TSNode child = index->node(i);
        if (ts_node_is_named(child) && !is_layout(child)) children.push_back(child);
      }
      return children;
    }
  }
  // Leaves without named children return before a cursor is created for them.
  if (ts_node_named_child_count(node) == 0) return children;
  TreeCursor cursor(node);
  if (!ts_tree_cursor_goto_first_child(cursor.get())) return children;
  do {
    const TSNode child = ts_tree_cursor_current_node(cursor.get());
    // The same filter as on the indexed path, so that a caller gets the same list whichever path
    // runs.
    if (ts_node_is_named(child) && !is_layout(child)) children.push_back(child);
  } while (ts_tree_cursor_goto_next_sibling(cursor.get()));
  return children;
}

std::optional<TSNode> parent_of(TSNode node) {
  if (const NodeIndex* index = active_node_index()) {
    if (const std::optional<std::uint32_t> at = index->position(node)) {
      const std::optional<std::uint32_t> parent = index->parent(*at);
      // A node found in the index without a parent is the root, so the answer is final and the
      // runtime is not asked.
      if (!parent) return std::nullopt;
      return index->node(*parent);
    }
  }
  const TSNode parent = ts_node_parent(node);
  if (ts_node_is_null(parent)) return std::nullopt;
  return parent;
}

std::optional<TSNode> named_child(TSNode node, std::uint32_t index) {
  std::optional<TSNode> found;
  any_named_child(node, [&](TSNode child) {
    // The counter reaches zero at the wanted child and the walk stops there, so it does not wrap
    // and match twice.
    if (index-- == 0) found = child;
    return found.has_value();
  });
  return found;
}

std::uint32_t named_child_count(TSNode node) {
  std::uint32_t count = 0;
  any_named_child(node, [&](TSNode) {
    ++count;
    return false;
  });
  return count;
}

std::optional<std::string_view> node_text(TSNode node, std::string_view source) {
  const std::uint32_t start = ts_node_start_byte(node);
  const std::uint32_t end = ts_node_end_byte(node);
  // The offsets are bytes in the text that was parsed, so source must be that text. The check
  // keeps substr from throwing or cutting short when a different, shorter one is passed.
  if (start > end || end > source.size()) return std::nullopt;
  const std::string_view text = source.substr(start, end - start);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool text_is(TSNode node, std::string_view source, std::string_view text) {
  const std::optional<std::string_view> actual = node_text(node, source);
  return actual && *actual == text;
}

namespace {

bool name_starts_with(std::optional<TSNode> name, std::string_view source,
                      std::string_view prefix) {
  if (!name) return false;
  const std::optional<std::string_view> text = node_text(*name, source);
  return text && text->starts_with(prefix);
}

bool is_test_name(TSNode function, std::string_view source) {
  return name_starts_with(field_child(function, "name"), source, "test_");
}

bool is_test_class(TSNode klass, std::string_view source) {
  return name_starts_with(field_child(klass, "name"), source, "Test");
}

// Appends the segments of an identifier or attribute chain; false when the chain has another shape.
bool dotted_segments(TSNode node, std::string_view source, std::vector<std::string_view>& out) {
  // Attribute chains nest to the left, so collect the attribute names from the outside in.
  std::vector<std::string_view> reversed;
  // For pytest.mark.skip the loop collects skip, then mark, then reaches the identifier pytest and
  // stops; reversing gives the source order.
  for (;;) {
    if (is_kind(node, "identifier")) {
      const std::optional<std::string_view> text = node_text(node, source);
      if (!text) return false;
      reversed.push_back(*text);
      break;
    }
    // A chain that passes through a call or subscript, such as f().x, ends here with false.
    if (!is_kind(node, "attribute")) return false;
    const std::optional<TSNode> object = field_child(node, "object");
    const std::optional<TSNode> attribute = field_child(node, "attribute");
    if (!object || !attribute) return false;
    const std::optional<std::string_view> text = node_text(*attribute, source);
    if (!text) return false;
    reversed.push_back(*text);
    node = *object;
  }
  // The result replaces whatever out held, and a failed call leaves out untouched.
  out.assign(reversed.rbegin(), reversed.rend());
  return true;
}

bool is_docstring_statement(TSNode statement) {
  if (!is_kind(statement, "expression_statement") || named_child_count(statement) != 1) {
    return false;
  }
  return is_kind(*first_named_child(statement), "string");
}

}  // namespace

std::vector<TSNode> find_test_functions(const TSTree* tree, std::string_view source) {
  // Pruned where nothing below can be a test: inside any function, or inside a class
  // whose name does not qualify. That is is_test_function's ancestor rule, applied on the
  // way down instead of once per definition on the way up.
  std::vector<TSNode> tests;
  walk_steps(ts_tree_root_node(tree), [&](TSNode node) {
    const std::string_view k = kind(node);
    if (k == "function_definition") {
      if (is_test_name(node, source)) tests.push_back(node);
      // Returned for functions that did not match as well, which is what keeps tests nested in
      // helpers out. is_test_function has to give the same verdict for a single node, so the two
      // rules must change together.
      return WalkStep::SkipChildren;
    }
    if (k == "class_definition" && !is_test_class(node, source)) return WalkStep::SkipChildren;
    return WalkStep::Continue;
  });
  return tests;
}

// The skip check climbs through parent_of, so it costs least while an IndexedTree for this tree is
// alive on the thread. Each body is then walked once, and its nodes are stored in the result.
std::vector<TestFunction> describe_tests(const TSTree* tree, std::string_view source) {
  std::vector<TestFunction> tests;
  for (const TSNode node : find_test_functions(tree, source)) {
    TestFunction test{.node = node,
                      .body = field_child(node, "body"),
                      .skipped = is_skipped_test(node, source),
                      .body_nodes = {}};
    if (test.body) test.body_nodes = collect_body_nodes(*test.body, source);
    tests.push_back(std::move(test));
  }
  return tests;
}

namespace {

// What `collect_body_nodes` makes of a node, by kind.
enum class BodyCategory : std::uint8_t { Other, Call, Assert, With, Branch, String, NestedScope };

// The category of every grammar symbol, by its name: the walk over every node of every test
// body then looks up one byte instead of comparing names.
std::vector<BodyCategory> body_categories() {
  std::vector<BodyCategory> categories(kGrammarNames.symbols.size(), BodyCategory::Other);
  for (std::size_t symbol = 0; symbol < categories.size(); ++symbol) {
    const std::string_view k = kGrammarNames.symbols[symbol];
    if (k == "call") {
      categories[symbol] = BodyCategory::Call;
    } else if (k == "assert_statement") {
      categories[symbol] = BodyCategory::Assert;
    } else if (k == "with_statement") {
      categories[symbol] = BodyCategory::With;
    } else if (k == "if_statement" || k == "for_statement" || k == "while_statement" ||
               k == "try_statement" || k == "match_statement") {
      categories[symbol] = BodyCategory::Branch;
    } else if (k == "string") {
      categories[symbol] = BodyCategory::String;
    } else if (k == "function_definition" || k == "lambda") {
      categories[symbol] = BodyCategory::NestedScope;
    }
  }
  return categories;
}

// Read straight from kGrammarNames, which is defined earlier in this file and therefore already
// filled.
const std::vector<BodyCategory> kBodyCategories = body_categories();

BodyCategory body_category(TSNode node) {
  const TSSymbol symbol = kind_symbol(node);
  // ERROR nodes have a symbol beyond the table in tree-sitter and become Other here.
  return symbol < kBodyCategories.size() ? kBodyCategories[symbol] : BodyCategory::Other;
}

}  // namespace

std::vector<BodyNode> collect_body_nodes(TSNode body, std::string_view source) {
  std::vector<BodyNode> found;
  const auto collect = [&](TSNode node, BodyCategory category, bool nested) {
    switch (category) {
      case BodyCategory::Call:
        found.push_back({node, BodyNode::Kind::Call, nested, callee_name(node, source)});
        break;
      case BodyCategory::Assert:
        found.push_back({node, BodyNode::Kind::Assert, nested});
        break;
      case BodyCategory::With:
        found.push_back({node, BodyNode::Kind::With, nested});
        break;
      case BodyCategory::Branch:
        found.push_back({node, BodyNode::Kind::Branch, nested});
        break;
      case BodyCategory::String:
        found.push_back({node, BodyNode::Kind::String, nested});
        break;
      case BodyCategory::Other:
      case BodyCategory::NestedScope:
        break;
    }
  };
  // Marks the first node of the walk, which is the body itself: even if it is a function or
  // lambda, its own code is not nested.
  bool at_body = true;
  walk_steps(body, [&](TSNode node) {
    const BodyCategory category = body_category(node);
    if (!at_body && category == BodyCategory::NestedScope) {
      // Everything below a nested definition is nested, however deep.
      walk(node, [&](TSNode inner) {
        // For a body that calls check(x) and then defines an inner function asserting y, the
        // result is the call with nested false followed by the assert with nested true.
        collect(inner, body_category(inner), true);
        return false;
      });
      // The inner walk has covered this subtree, so entering it again would record its nodes
      // twice.
      return WalkStep::SkipChildren;
    }
    at_body = false;
    collect(node, category, false);
    return WalkStep::Continue;
  });
  return found;
}

bool is_test_function(TSNode node, std::string_view source) {
  if (!is_kind(node, "function_definition") || !is_test_name(node, source)) return false;
  // Climbs to the root, as an enclosing function or unsuitable class at any distance disqualifies
  // the node. Other ancestors, such as an if statement, are ignored.
  for (std::optional<TSNode> ancestor = parent_of(node); ancestor;
       ancestor = parent_of(*ancestor)) {
    const std::string_view k = kind(*ancestor);
    if (k == "function_definition") return false;
    if (k == "class_definition" && !is_test_class(*ancestor, source)) return false;
  }
  return true;
}

std::vector<std::string_view> decorator_segments(TSNode decorator, std::string_view source) {
  std::optional<TSNode> expression = first_named_child(decorator);
  if (!expression) return {};
  // One call is peeled off, so @pytest.fixture and @pytest.fixture(scope="module") both give
  // pytest, fixture. What remains must be a plain dotted name, or the result is empty.
  if (is_kind(*expression, "call")) {
    expression = field_child(*expression, "function");
    if (!expression) return {};
  }
  std::vector<std::string_view> segments;
  if (!dotted_segments(*expression, source, segments)) return {};
  return segments;
}

bool has_skip_marker(std::optional<TSNode> node, std::string_view source) {
  if (!node || !is_kind(*node, "decorated_definition")) return false;
  for (const TSNode child : named_children(*node)) {
    if (!is_kind(child, "decorator")) continue;
    const std::vector<std::string_view> segments = decorator_segments(child, source);
    // The size is tested before the indexing, since a decorator of another shape gives an empty
    // list. Arguments make no difference: @pytest.mark.skip(reason="x") has the same three
    // segments.
    if (segments.size() == 3 && segments[0] == "pytest" && segments[1] == "mark" &&
        (segments[2] == "skip" || segments[2] == "xfail")) {
      return true;
    }
  }
  return false;
}

bool is_skip_marked(TSNode test, std::string_view source) {
  const std::optional<TSNode> parent = parent_of(test);
  if (has_skip_marker(parent, source)) return true;
  for (std::optional<TSNode> ancestor = parent; ancestor; ancestor = parent_of(*ancestor)) {
    if (is_kind(*ancestor, "class_definition"))
      return has_skip_marker(parent_of(*ancestor), source);
  }
  return false;
}

bool starts_with_runtime_skip(TSNode test, std::string_view source) {
  const std::optional<TSNode> body = field_child(test, "body");
  if (!body) return false;
  for (const TSNode statement : named_children(*body)) {
    if (is_kind(statement, "comment") || is_docstring_statement(statement)) continue;
    if (!is_kind(statement, "expression_statement")) return false;
    const std::optional<TSNode> call = first_named_child(statement);
    // Returns on the first statement that is neither comment nor docstring, so later statements
    // are not looked at.
    return call && is_kind(*call, "call") && is_runtime_skip_call(*call, source);
  }
  return false;
}

bool is_runtime_skip_call(TSNode call, std::string_view source) {
  // The call must be an attribute of a plain identifier: pytest.skip() qualifies, while
  // a.pytest.skip() fails because its object is itself an attribute.
  const std::optional<TSNode> function = field_child(call, "function");
  if (!function || !is_kind(*function, "attribute")) return false;
  const std::optional<TSNode> receiver = field_child(*function, "object");
  const std::optional<TSNode> attribute = field_child(*function, "attribute");
  if (!receiver || !attribute || !is_kind(*receiver, "identifier")) return false;
  if (text_is(*receiver, source, "pytest")) return text_is(*attribute, source, "skip");
  if (text_is(*receiver, source, "self")) {
    return text_is(*attribute, source, "skip") || text_is(*attribute, source, "skipTest");
  }
  return false;
}

std::optional<std::string_view> final_identifier(TSNode node, std::string_view source) {
  if (is_kind(node, "identifier")) return node_text(node, source);
  if (is_kind(node, "attribute")) {
    // For a.b.c the outermost attribute is c, so the receiver chain is not walked and may have any
    // shape.
    const std::optional<TSNode> attribute = field_child(node, "attribute");
    if (!attribute) return std::nullopt;
    return node_text(*attribute, source);
  }
  return std::nullopt;
}

std::optional<std::string_view> callee_name(TSNode call, std::string_view source) {
  const std::optional<TSNode> function = field_child(call, "function");
  if (!function) return std::nullopt;
  return final_identifier(*function, source);
}

bool is_assertion_helper(std::string_view name, const NameSet& assert_helpers) {
  // The underscore is part of the prefix, so assertEqual counts only if it is in the given set.
  return assert_helpers.contains(name) || name.starts_with("assert_") ||
         name.starts_with("_assert_");
}

std::optional<AssertionKind> classify_assertion(TSNode node, std::string_view source,
                                                const NameSet* assert_helpers) {
  const std::string_view k = kind(node);
  if (k == "assert_statement") {
    // The condition and the message are each a named child, so assert x has one and assert x, "m"
    // has two. Layout is left out of the count, so a backslash line break does not look like a
    // message.
    return named_child_count(node) >= 2 ? AssertionKind::MessageAssert : AssertionKind::PlainAssert;
  }
  // A null set turns off helper detection altogether, including the name prefixes, and calls then
  // get no classification.
  if (k == "call" && assert_helpers) {
    const std::optional<std::string_view> name = callee_name(node, source);
    if (name && is_assertion_helper(*name, *assert_helpers)) return AssertionKind::HelperCall;
    return std::nullopt;
  }
  if (k == "with_statement" && is_raises_block(node, source)) return AssertionKind::RaisesBlock;
  return std::nullopt;
}

bool is_raises_block(TSNode with_statement, std::string_view source) {
  return walk(with_statement, [&](TSNode node) {
    if (!is_kind(node, "with_item")) return false;
    // The call may lie deeper in the item, as in pytest.raises(E) as e, so the whole item is
    // searched. A raises call in the block that is outside any with_item does not count.
    return walk(node, [&](TSNode inner) {
      if (!is_kind(inner, "call")) return false;
      const std::optional<std::string_view> name = callee_name(inner, source);
      return name && (*name == "raises" || *name == "warns" || *name == "does_not_raise");
    });
  });
}

Finding finding_at(TSNode node, const RuleContext& context, std::string_view code,
                   std::string message) {
  const TSPoint start = ts_node_start_point(node);
  return Finding{
      .message = std::move(message),
      .path = context.path,
      .code = code,
      .line = start.row + 1,
      .column = start.column + 1,
      .severity = Severity::Warning,
  };
}

}  // namespace quorvel

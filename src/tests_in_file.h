#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "rules/rule.h"
#include "syntax/fast_node_table.h"

namespace quorvel {

// --- Nodes -----------------------------------------------------------------

namespace detail {
// The grammar's type names indexed by symbol.
extern const std::vector<std::string_view>& kind_names;
// The symbol of `line_continuation`.
extern const TSSymbol line_continuation_symbol;
}  // namespace detail

// The symbol whose name `kind` gives. Nodes read from a `NodeIndex` carry it in the alias
// slot (`preorder_nodes`), so for them it is read without reaching the subtree.
inline TSSymbol kind_symbol(TSNode node) {
  return node.context[3] != 0 ? static_cast<TSSymbol>(node.context[3]) : node_symbol(node);
}

// The grammar's type name of the node.
inline std::string_view kind(TSNode node) {
  const TSSymbol symbol = kind_symbol(node);
  return symbol < detail::kind_names.size() ? detail::kind_names[symbol] : ts_node_type(node);
}

inline bool is_kind(TSNode node, std::string_view name) { return kind(node) == name; }

// Whether the node is layout: a backslash line continuation, which the grammar makes a named
// child of whatever node the line is broken in. The named-child helpers below pass over
// layout, so that how a statement is wrapped never changes what a rule sees.
inline bool is_layout(TSNode node) { return kind_symbol(node) == detail::line_continuation_symbol; }

// The child under field `name`, if any.
std::optional<TSNode> field_child(TSNode node, std::string_view name);

// The named children in source order, layout left out.
std::vector<TSNode> named_children(TSNode node);

// Calls `visit` on the named children of `node` in source order, layout left out, until it
// returns true, and returns whether it did. Unlike `named_children`, it allocates nothing
// over an indexed tree.
template <class Visit>
bool any_named_child(TSNode node, Visit&& visit);

// The node's parent; absent for the root.
std::optional<TSNode> parent_of(TSNode node);

// The named child at `index` (layout left out), if any.
std::optional<TSNode> named_child(TSNode node, std::uint32_t index);

// The named child at index 0, if any.
inline std::optional<TSNode> first_named_child(TSNode node) { return named_child(node, 0); }

// How many named children the node has, layout left out.
std::uint32_t named_child_count(TSNode node);

// The node's source text; absent when those bytes are not valid UTF-8.
std::optional<std::string_view> node_text(TSNode node, std::string_view source);

// Whether the node's text exists and equals `text`.
bool text_is(TSNode node, std::string_view source, std::string_view text);

// --- Walks -----------------------------------------------------------------

// What a walk does after visiting a node.
enum class WalkStep { Continue, SkipChildren, Stop };

// Owns a tree cursor positioned at the node it was made for.
class TreeCursor {
 public:
  explicit TreeCursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
  ~TreeCursor() { ts_tree_cursor_delete(&cursor_); }
  TreeCursor(const TreeCursor&) = delete;
  TreeCursor& operator=(const TreeCursor&) = delete;
  TSTreeCursor* get() { return &cursor_; }

 private:
  TSTreeCursor cursor_;
};

// Room for the entries of a node table, handed from one table to the next.
struct NodeStorage {
  std::unique_ptr<PreorderNode[]> entries;  // left unfilled until a table writes them
  std::uint32_t capacity = 0;
};

// Every node of one syntax tree in pre-order, with the extent of each node's subtree, so
// that walks over the tree are array scans: a tree cursor pays for every step it takes.
class NodeIndex {
 public:
  // Fills `storage`, or new storage when it is too small, with the nodes of `tree`.
  explicit NodeIndex(const TSTree* tree, NodeStorage storage = {});

  // The position of `node` in the index; absent when the node belongs to another tree.
  std::optional<std::uint32_t> position(TSNode node) const;

  TSNode node(std::uint32_t position) const {
    const PreorderNode& entry = storage_.entries[position];
    return TSNode{
        {entry.context[0], entry.context[1], entry.context[2], entry.context[3]}, entry.id, tree_};
  }
  // The position just past the last node below the node at `position`.
  std::uint32_t end(std::uint32_t position) const { return storage_.entries[position].end; }
  // The position of the parent of the node at `position`; absent for the root.
  std::optional<std::uint32_t> parent(std::uint32_t position) const;

  // Gives up the storage, for the next index to reuse.
  NodeStorage release() &&;

 private:
  const TSTree* tree_;
  NodeStorage storage_;
  std::uint32_t count_ = 0;  // the first `count_` entries are this tree's
};

// While it lives, walks and child lists on this thread read the nodes of its tree from a
// `NodeIndex` built once; nodes of other trees are still reached with cursors.
class IndexedTree {
 public:
  explicit IndexedTree(const TSTree* tree);
  ~IndexedTree();
  IndexedTree(const IndexedTree&) = delete;
  IndexedTree& operator=(const IndexedTree&) = delete;

 private:
  NodeIndex index_;
  const NodeIndex* previous_;
};

// The index of this thread's `IndexedTree`, if one lives.
const NodeIndex* active_node_index();

// Pre-order walk of `root` and everything below it, named and anonymous nodes alike,
// in a loop so that depth costs no stack. `step` is called on every node reached and
// says whether to enter its children or stop. Returns whether it stopped.
template <class Step>
bool walk_steps(TSNode root, Step&& step) {
  if (const NodeIndex* index = active_node_index()) {
    if (const std::optional<std::uint32_t> start = index->position(root)) {
      const std::uint32_t end = index->end(*start);
      for (std::uint32_t i = *start; i < end;) {
        const WalkStep action = step(index->node(i));
        if (action == WalkStep::Stop) return true;
        i = action == WalkStep::SkipChildren ? index->end(i) : i + 1;
      }
      return false;
    }
  }
  WalkStep action = step(root);
  if (action == WalkStep::Stop) return true;
  TreeCursor cursor(root);
  std::size_t depth = 0;
  for (;;) {
    if (action == WalkStep::Continue && ts_tree_cursor_goto_first_child(cursor.get())) {
      ++depth;
    } else {
      for (;;) {
        if (depth == 0) return false;
        if (ts_tree_cursor_goto_next_sibling(cursor.get())) break;
        ts_tree_cursor_goto_parent(cursor.get());
        --depth;
      }
    }
    action = step(ts_tree_cursor_current_node(cursor.get()));
    if (action == WalkStep::Stop) return true;
  }
}

template <class Visit>
bool any_named_child(TSNode node, Visit&& visit) {
  if (const NodeIndex* index = active_node_index()) {
    if (const std::optional<std::uint32_t> at = index->position(node)) {
      for (std::uint32_t i = *at + 1; i < index->end(*at); i = index->end(i)) {
        const TSNode child = index->node(i);
        if (ts_node_is_named(child) && !is_layout(child) && visit(child)) return true;
      }
      return false;
    }
  }
  for (const TSNode child : named_children(node)) {
    if (visit(child)) return true;
  }
  return false;
}

// Visits `node` and every node below it in pre-order until `visit` returns true.
// Returns whether the visitor stopped the walk.
template <class Visit>
bool walk(TSNode node, Visit&& visit) {
  return walk_steps(node, [&](TSNode n) { return visit(n) ? WalkStep::Stop : WalkStep::Continue; });
}

// As `walk`, but a node below the start is visited and entered only when `descend` holds for it.
template <class Descend, class Visit>
bool walk_pruned(TSNode node, Descend&& descend, Visit&& visit) {
  bool at_start = true;
  return walk_steps(node, [&](TSNode n) {
    if (!at_start && !descend(n)) return WalkStep::SkipChildren;
    at_start = false;
    return visit(n) ? WalkStep::Stop : WalkStep::Continue;
  });
}

// --- Tests -----------------------------------------------------------------

// The test functions of the tree in document order.
std::vector<TSNode> find_test_functions(const TSTree* tree, std::string_view source);

// The test functions of the tree in document order, with their bodies, whether they are
// skipped, and the nodes of their bodies that the rules look for.
std::vector<TestFunction> describe_tests(const TSTree* tree, std::string_view source);

// The calls, assert, with and branching statements and the strings below `body`, in pre-order.
std::vector<BodyNode> collect_body_nodes(TSNode body, std::string_view source);

// Whether a node is a `function_definition` named "test_..." that is not nested in a
// function and whose enclosing classes are all named "Test...".
bool is_test_function(TSNode node, std::string_view source);

// The dotted name of a decorator's expression (its callee when it is a call), or empty.
std::vector<std::string_view> decorator_segments(TSNode decorator, std::string_view source);

// Whether a `decorated_definition` carries @pytest.mark.skip or @pytest.mark.xfail.
bool has_skip_marker(std::optional<TSNode> node, std::string_view source);

// Whether the test or its nearest enclosing class carries a skip marker.
bool is_skip_marked(TSNode test, std::string_view source);

// Whether the test's first real statement is a runtime skip call.
bool starts_with_runtime_skip(TSNode test, std::string_view source);

// Whether a call is pytest.skip(...), self.skip(...) or self.skipTest(...).
bool is_runtime_skip_call(TSNode call, std::string_view source);

inline bool is_skipped_test(TSNode test, std::string_view source) {
  return is_skip_marked(test, source) || starts_with_runtime_skip(test, source);
}

// --- Names and assertions --------------------------------------------------

// The last name of an identifier or attribute expression.
std::optional<std::string_view> final_identifier(TSNode node, std::string_view source);

// The final identifier of a call's function.
std::optional<std::string_view> callee_name(TSNode call, std::string_view source);

// Whether `name` is a configured helper or follows the assert_ / _assert_ convention.
bool is_assertion_helper(std::string_view name, const NameSet& assert_helpers);

enum class AssertionKind { PlainAssert, MessageAssert, HelperCall, RaisesBlock };

// What kind of assertion the node is, if any. Calls count only when `assert_helpers` is given.
std::optional<AssertionKind> classify_assertion(TSNode node, std::string_view source,
                                                const NameSet* assert_helpers);

// Whether a gathered body node asserts: an assert statement, a call to an assertion helper,
// or a with statement for which `asserting_with` holds (the rules differ on which do).
template <class AssertingWith>
bool is_asserting_body_node(const BodyNode& candidate, const NameSet& assert_helpers,
                            AssertingWith&& asserting_with) {
  switch (candidate.kind) {
    case BodyNode::Kind::Assert:
      return true;
    case BodyNode::Kind::Call:
      return candidate.callee && is_assertion_helper(*candidate.callee, assert_helpers);
    case BodyNode::Kind::With:
      return asserting_with(candidate.node);
    case BodyNode::Kind::Branch:
    case BodyNode::Kind::String:
      return false;
  }
  return false;
}

// Whether an item of the `with_statement` calls raises, warns or does_not_raise.
bool is_raises_block(TSNode with_statement, std::string_view source);

// A warning of rule `code` at the node's start.
Finding finding_at(TSNode node, const RuleContext& context, std::string_view code,
                   std::string message);

}  // namespace quorvel

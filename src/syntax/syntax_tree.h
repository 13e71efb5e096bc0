#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "syntax/grammar.h"
#include "syntax/node_table.h"
#include "syntax/parse.h"
#include "syntax/parse_arena.h"

namespace quorvel {

// A node of a `SyntaxTree`: its position in the tree's pre-order.
struct Node {
  std::uint32_t position = 0;

  bool operator==(const Node&) const = default;
};

// What a walk does after visiting a node.
enum class WalkStep { Continue, SkipChildren, Stop };

// One file's source text, its syntax tree and the tree's nodes in pre-order, each with the
// extent of its subtree, its parent and its kind. Every walk, child list, parent lookup and
// kind test reads that table: a tree cursor pays for every step it takes, an array scan
// does not.
class SyntaxTree {
 public:
  // Parses `source`, failing as `parse_python` does, or when the tree and its table would
  // take more than `tree_memory_limit`. Syntax errors still give a tree.
  // The tree is the caller's to keep; `with_syntax_tree` parses faster where it need not be.
  static Result<SyntaxTree> parse(std::string source);
  // The tree of `source` parsed elsewhere, such as by an incremental parse after an edit;
  // none when `tree` is null.
  static std::optional<SyntaxTree> from_tree(std::string source, Tree tree);
  // As `from_tree`, for `tree` parsed from a copy of the tree of `before` edited by `edits`:
  // the node table keeps what `before`'s holds of the subtrees the parse reused.
  static std::optional<SyntaxTree> reparsed(std::string source, Tree tree, const SyntaxTree& before,
                                            std::span<const TSInputEdit> edits);

  std::string_view source() const { return source_; }
  const TSTree* tree() const { return tree_.get(); }
  // The tree, taken from this, whose table goes with it.
  Tree release_tree() && { return std::move(tree_); }
  Node root() const { return Node{0}; }
  // The table's entries in pre-order.
  std::span<const NodeEntry> entries() const { return table_; }

  // The grammar's type name of the node.
  std::string_view kind(Node node) const { return kind_name(entry(node).symbol); }
  bool is_kind(Node node, std::string_view name) const { return kind(node) == name; }
  TSSymbol symbol(Node node) const { return entry(node).symbol; }
  bool is_named(Node node) const { return entry(node).named; }
  // Whether the node is layout: a backslash line continuation, which the grammar makes a
  // named child of whatever node the line is broken in. The named-child helpers pass over
  // layout, so that how a statement is wrapped never changes what a rule sees.
  bool is_layout(Node node) const { return entry(node).symbol == line_continuation_symbol(); }
  // Whether the node has no children, named or anonymous.
  bool is_leaf(Node node) const { return entry(node).end == node.position + 1; }

  // The node's parent; absent for the root.
  std::optional<Node> parent(Node node) const {
    const std::uint32_t parent = entry(node).parent;
    if (parent == NODE_TABLE_NO_PARENT) return std::nullopt;
    return Node{parent};
  }
  // Whether `node` lies below `ancestor`.
  bool is_below(Node node, Node ancestor) const {
    return node.position > ancestor.position && node.position < entry(ancestor).end;
  }

  // The child under field `name`, if any.
  std::optional<Node> field_child(Node node, std::string_view name) const;

  // Calls `visit` on the children of `node`, named and anonymous, in source order until it
  // returns true, and returns whether it did.
  template <class Visit>
  bool any_child(Node node, Visit&& visit) const {
    const std::uint32_t end = entry(node).end;
    for (std::uint32_t i = node.position + 1; i < end; i = table_[i].end) {
      if (visit(Node{i})) return true;
    }
    return false;
  }
  // As `any_child`, over the named children, layout left out.
  template <class Visit>
  bool any_named_child(Node node, Visit&& visit) const {
    return any_child(
        node, [&](Node child) { return is_named(child) && !is_layout(child) && visit(child); });
  }
  // The named children in source order, layout left out.
  std::vector<Node> named_children(Node node) const;
  // The named child at `index` (layout left out), if any.
  std::optional<Node> named_child(Node node, std::uint32_t index) const;
  std::optional<Node> first_named_child(Node node) const { return named_child(node, 0); }
  // How many named children the node has, layout left out.
  std::uint32_t named_child_count(Node node) const;

  // The node's source text; absent when those bytes are not valid UTF-8.
  std::optional<std::string_view> text(Node node) const;
  // Where the text first fails to parse: the innermost of the first nodes in document order
  // that the parser could not fit (ERROR nodes) or had to make up (missing ones); none when
  // the text parsed cleanly.
  std::optional<Node> first_syntax_error() const;
  // The outermost nodes that the parser could not fit or had to make up, in document order;
  // none when the text parsed cleanly.
  std::vector<Node> syntax_errors() const;
  // Whether the byte at `offset` of the source lies in a comment.
  bool in_comment(std::size_t offset) const;
  // Whether the node's text exists and equals `text`.
  bool text_is(Node node, std::string_view text) const;
  // Where the node starts: its row and its column in bytes, both from 0.
  TSPoint start_point(Node node) const { return ts_node_start_point(entry(node).node); }
  // Where the node ends: the row and column in bytes just past it, both from 0.
  TSPoint end_point(Node node) const { return ts_node_end_point(entry(node).node); }

  // Pre-order walk of `root` and everything below it, named and anonymous nodes alike.
  // `step` is called on every node reached and says whether to enter its children or stop.
  // Returns whether it stopped.
  template <class Step>
  bool walk_steps(Node root, Step&& step) const {
    const std::uint32_t end = entry(root).end;
    for (std::uint32_t i = root.position; i < end;) {
      const WalkStep action = step(Node{i});
      if (action == WalkStep::Stop) return true;
      i = action == WalkStep::SkipChildren ? table_[i].end : i + 1;
    }
    return false;
  }
  // Visits `root` and every node below it in pre-order until `visit` returns true.
  // Returns whether the visitor stopped the walk.
  template <class Visit>
  bool walk(Node root, Visit&& visit) const {
    return walk_steps(root, [&](Node n) { return visit(n) ? WalkStep::Stop : WalkStep::Continue; });
  }
  // As `walk`, but a node below the start is visited and entered only when `descend` holds.
  template <class Descend, class Visit>
  bool walk_pruned(Node root, Descend&& descend, Visit&& visit) const {
    return walk_steps(root, [&](Node n) {
      if (n != root && !descend(n)) return WalkStep::SkipChildren;
      return visit(n) ? WalkStep::Stop : WalkStep::Continue;
    });
  }

 private:
  template <class Work>
  friend auto with_syntax_tree(std::string source, Work&& work);

  static Result<SyntaxTree> parse(std::string source, const ParseArenaScope& arena);
  SyntaxTree(std::string source, Tree tree, std::vector<NodeEntry> table)
      : source_(std::move(source)), tree_(std::move(tree)), table_(std::move(table)) {}
  const NodeEntry& entry(Node node) const { return table_[node.position]; }

  std::string source_;
  Tree tree_;
  std::vector<NodeEntry> table_;
};

// Parses `source` in a parse arena of its own and returns what `work` returns when called
// with the tree, or with why there is none (see `SyntaxTree::parse`). The arena is released
// after the tree, once `work` has returned, so what `work` returns must not point into it.
template <class Work>
auto with_syntax_tree(std::string source, Work&& work) {
  const ParseArenaScope arena(source.size());
  const Result<SyntaxTree> tree = SyntaxTree::parse(std::move(source), arena);
  return std::forward<Work>(work)(tree);
}

}  // namespace quorvel

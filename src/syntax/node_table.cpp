#include "syntax/node_table.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#ifdef QUORVEL_FAST_NODE_TABLE
#include "syntax/fast_node_table.h"
#endif

namespace quorvel {
namespace {

// A tree cursor released when it goes out of scope.
struct OwnedCursor {
  TSTreeCursor cursor;
  // Runs on an exception too, such as a failed growth of `open`.
  ~OwnedCursor() { ts_tree_cursor_delete(&cursor); }
};

// The table of `tree` in pre-order, walked with the public tree cursor. For each node added
// at `at`, `fill_below(node, at, table)` may add the entries of its whole subtree itself, and
// says whether it did, so that the walk passes over the subtree.
template <class FillBelow>
std::vector<NodeEntry> walked_node_table(const TSTree* tree, FillBelow&& fill_below) {
  const TSNode root = ts_tree_root_node(tree);
  std::vector<NodeEntry> table;
  table.reserve(ts_node_descendant_count(root));
  OwnedCursor owned{ts_tree_cursor_new(root)};
  TSTreeCursor* cursor = &owned.cursor;
  // The positions of the nodes entered and not yet left, the current node last.
  std::vector<std::uint32_t> open;
  // Adds the cursor's node, and says whether the entries below it were added with it.
  const auto add = [&](std::uint32_t parent) {
    const TSNode node = ts_tree_cursor_current_node(cursor);
    const auto at = static_cast<std::uint32_t>(table.size());
    table.push_back(NodeEntry{.node = node,
                              .end = at + 1,
                              .parent = parent,
                              .symbol = ts_node_symbol(node),
                              .named = ts_node_is_named(node)});
    open.push_back(at);
    return fill_below(node, at, table);
  };
  bool filled = add(NODE_TABLE_NO_PARENT);
  for (;;) {
    if (!filled && ts_tree_cursor_goto_first_child(cursor)) {
      filled = add(open.back());
      continue;
    }
    for (;;) {
      table[open.back()].end = static_cast<std::uint32_t>(table.size());
      open.pop_back();
      if (open.empty()) return table;
      if (ts_tree_cursor_goto_next_sibling(cursor)) {
        filled = add(open.back());
        break;
      }
      ts_tree_cursor_goto_parent(cursor);
    }
  }
}

}  // namespace

std::vector<NodeEntry> cursor_node_table(const TSTree* tree) {
  return walked_node_table(tree,
                           [](TSNode, std::uint32_t, std::vector<NodeEntry>&) { return false; });
}

namespace {

// The position of the entry of `old_table` that describes the subtree of `node`, if the
// table has one.
std::optional<std::uint32_t> old_entry_of(TSNode node, std::span<const NodeEntry> old_table,
                                          std::span<const TSInputEdit> edits) {
  const std::optional<std::uint32_t> start = offset_before_edits(ts_node_start_byte(node), edits);
  if (!start) return std::nullopt;
  // Pre-order never goes back in the text, so the entries starting there lie together.
  auto entry = std::ranges::lower_bound(
      old_table, *start, {}, [](const NodeEntry& candidate) { return candidate.node.context[0]; });
  for (; entry != old_table.end() && entry->node.context[0] == *start; ++entry) {
    if (entry->node.id == node.id) return static_cast<std::uint32_t>(entry - old_table.begin());
  }
  return std::nullopt;
}

// The runtime's start of a node, as its context holds it: byte, row, column.
struct Start {
  std::uint32_t byte;
  std::uint32_t row;
  std::uint32_t column;
};

Start start_of(const TSNode& node) {
  return Start{node.context[0], node.context[1], node.context[2]};
}

// `inner`, a start below the node that starts at `from`, moved with that node to `to`: the
// bytes and rows between them stay, and so does the column when a row lies between.
Start moved(Start inner, Start from, Start to) {
  const std::uint32_t rows = inner.row - from.row;
  return Start{to.byte + (inner.byte - from.byte), to.row + rows,
               rows == 0 ? to.column + (inner.column - from.column) : inner.column};
}

}  // namespace

std::optional<std::uint32_t> offset_before_edits(std::uint32_t offset,
                                                 std::span<const TSInputEdit> edits) {
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    if (offset >= edit->new_end_byte) {
      offset = offset - edit->new_end_byte + edit->old_end_byte;
    } else if (offset > edit->start_byte) {
      return std::nullopt;
    }
  }
  return offset;
}

std::vector<NodeEntry> reused_node_table(const TSTree* tree, std::span<const NodeEntry> old_table,
                                         std::span<const TSInputEdit> edits) {
  if (edits.size() > kMostEditsTraced) return node_table(tree);
  // The entries below a node whose subtree the parse reused are the old ones, moved.
  return walked_node_table(tree, [&](TSNode node, std::uint32_t at, std::vector<NodeEntry>& table) {
    const std::optional<std::uint32_t> old =
        at == 0 ? std::nullopt : old_entry_of(node, old_table, edits);
    if (!old) return false;
    const Start from = start_of(old_table[*old].node);
    const Start to = start_of(node);
    for (std::uint32_t i = *old + 1; i < old_table[*old].end; ++i) {
      NodeEntry entry = old_table[i];
      const Start now = moved(start_of(entry.node), from, to);
      entry.node.context[0] = now.byte;
      entry.node.context[1] = now.row;
      entry.node.context[2] = now.column;
      entry.node.tree = tree;
      entry.end = entry.end - *old + at;
      entry.parent = entry.parent - *old + at;
      table.push_back(entry);
    }
    return true;
  });
}

#ifdef QUORVEL_FAST_NODE_TABLE
std::vector<NodeEntry> fast_node_table(const TSTree* tree) {
  std::vector<NodeEntry> table(ts_node_descendant_count(ts_tree_root_node(tree)));
  const auto capacity = static_cast<std::uint32_t>(table.size());
  if (fast_fill_node_table(tree, table.data(), capacity) != capacity) table.clear();
  return table;
}
#endif

std::vector<NodeEntry> node_table(const TSTree* tree) {
#ifdef QUORVEL_FAST_NODE_TABLE
  std::vector<NodeEntry> table = fast_node_table(tree);
  if (!table.empty()) return table;
#endif
  return cursor_node_table(tree);
}

}  // namespace quorvel

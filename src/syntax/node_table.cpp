/*
 * Builds the pre-order node table of a syntax tree, either by moving the runtime's cursor or,
 * where built in, by the direct fill. `node_table` tries the direct fill first and falls back to
 * the cursor when that returns an empty table, which a tree's own table cannot be, since it holds
 * at least the root.
 */
#include "syntax/node_table.h"

#include <cstdint>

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

}  // namespace

std::vector<NodeEntry> cursor_node_table(const TSTree* tree) {
  const TSNode root = ts_tree_root_node(tree);
  std::vector<NodeEntry> table;
  // The descendant count includes the root, so this is the full table size.
  table.reserve(ts_node_descendant_count(root));
  OwnedCursor owned{ts_tree_cursor_new(root)};
  TSTreeCursor* cursor = &owned.cursor;
  // The positions of the nodes entered and not yet left, the current node last.
  std::vector<std::uint32_t> open;
  // Records the cursor's current node and leaves it open; `end` is provisional until the node is
  // left.
  const auto add = [&](std::uint32_t parent) {
    const TSNode node = ts_tree_cursor_current_node(cursor);
    const auto at = static_cast<std::uint32_t>(table.size());
    table.push_back(NodeEntry{.node = node,
                              .end = at + 1,
                              .parent = parent,
                              .symbol = ts_node_symbol(node),
                              .named = ts_node_is_named(node)});
    open.push_back(at);
  };
  add(NODE_TABLE_NO_PARENT);
  for (;;) {
    if (ts_tree_cursor_goto_first_child(cursor)) {
      add(open.back());
      continue;
    }
    for (;;) {
      // All descendants are in the table by now. After the pop, `open.back()` is the parent, which
      // is what a next sibling needs; with no sibling, the cursor moves up and the loop closes
      // that parent in turn.
      table[open.back()].end = static_cast<std::uint32_t>(table.size());
      open.pop_back();
      if (open.empty()) return table;
      if (ts_tree_cursor_goto_next_sibling(cursor)) {
        add(open.back());
        break;
      }
      ts_tree_cursor_goto_parent(cursor);
    }
  }
}

#ifdef QUORVEL_FAST_NODE_TABLE
std::vector<NodeEntry> fast_node_table(const TSTree* tree) {
  std::vector<NodeEntry> table(ts_node_descendant_count(ts_tree_root_node(tree)));
  const auto capacity = static_cast<std::uint32_t>(table.size());
  // The array cannot grow during the fill, so it is sized first, and any count but the exact one
  // discards the table.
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

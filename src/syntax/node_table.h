#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <tree_sitter/api.h>

#ifdef __cplusplus
extern "C" {
#endif

// Marks the root's parent in a node table.
#define NODE_TABLE_NO_PARENT UINT32_MAX

// One node of a syntax tree's pre-order table.
typedef struct {
  TSNode node;      // as a tree cursor gives it
  uint32_t end;     // the position just past the last node below this one
  uint32_t parent;  // the position of the parent; NODE_TABLE_NO_PARENT for the root
  TSSymbol symbol;  // the node's kind, as ts_node_symbol gives it
  bool named;
} NodeEntry;

#ifdef __cplusplus
}

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvel {

// Every node of `tree` in the order in which a tree cursor reaches them with first-child and
// next-sibling moves, filled through the runtime's public tree cursor.
std::vector<NodeEntry> cursor_node_table(const TSTree* tree);

// The same table, by the fastest fill this build has: the cursor fill, or the fast fill of
// fast_node_table.h where it is built in. Nothing else tells the two apart.
std::vector<NodeEntry> node_table(const TSTree* tree);

// Where what starts at byte `offset` of a text edited by `edits` (in the order they were made)
// started before them; none when bytes an edit put there start it.
std::optional<std::uint32_t> offset_before_edits(std::uint32_t offset,
                                                 std::span<const TSInputEdit> edits);

// How many edits `reused_node_table` traces through: past them, as a replace-all sends, filling
// the table afresh costs less than looking for each node through every edit.
inline constexpr std::size_t kMostEditsTraced = 16;

// The same table for `tree`, parsed from a copy of the tree of `old_table` edited by `edits`
// (in the order they were made), made by copying the entries below each node whose subtree
// the parse reused, moved to where it lies now, and walking the rest with the public tree
// cursor; filled afresh past `kMostEditsTraced` edits. The tree of `old_table` must still be alive
// and unedited, so that each subtree it holds is still what the old table describes.
std::vector<NodeEntry> reused_node_table(const TSTree* tree, std::span<const NodeEntry> old_table,
                                         std::span<const TSInputEdit> edits);

}  // namespace quorvel
#endif

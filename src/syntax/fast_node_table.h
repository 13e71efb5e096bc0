#pragma once

#include <stdint.h>
#include <tree_sitter/api.h>

#ifdef __cplusplus
extern "C" {
#endif

// Marks the root's parent in `preorder_nodes`.
#define PREORDER_NO_PARENT UINT32_MAX

// One node of a pre-order table: the node's context and id, as in its TSNode (whose tree
// is the table's), `end` the position just past its last descendant and `parent` the
// position of its parent.
typedef struct {
  uint32_t context[4];
  const void* id;
  uint32_t end;
  uint32_t parent;
} PreorderNode;

// How many nodes `preorder_nodes` writes for `tree`.
uint32_t preorder_node_count(const TSTree* tree);

// Writes every node of `tree` to `nodes` in the order in which a tree cursor reaches them
// with first-child and next-sibling moves, hidden nodes looked through. It reads the
// runtime's subtrees directly, which costs a fraction of moving a cursor. Returns the
// number of nodes written, or 0 when they do not fit in `capacity` or memory runs out.
//
// Every node below the root is written with its symbol in the slot where the runtime keeps
// a node's alias, so that its kind is read from the node itself instead of from its subtree
// (see `node_symbol`). The runtime answers the same for such a node: an alias equal to the
// node's own symbol names the same kind, and its metadata is the subtree's.
uint32_t preorder_nodes(const TSTree* tree, PreorderNode* nodes, uint32_t capacity);

// The symbol whose name `ts_node_type` gives: the node's alias, or its own symbol.
TSSymbol node_symbol(TSNode node);

#ifdef __cplusplus
}
#endif

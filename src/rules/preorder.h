#pragma once

#include <stdint.h>
#include <tree_sitter/api.h>

#ifdef __cplusplus
extern "C" {
#endif

// Marks the root's parent in `preorder_nodes`.
#define PREORDER_NO_PARENT UINT32_MAX

// How many nodes `preorder_nodes` writes for `tree`.
uint32_t preorder_node_count(const TSTree* tree);

// Writes every node of `tree` to `nodes` in the order in which a tree cursor reaches them
// with first-child and next-sibling moves, hidden nodes looked through; for the node at
// each position, `ends` receives the position just past its last descendant and `parents`
// the position of its parent. It reads the runtime's subtrees directly, which costs a
// fraction of moving a cursor. Returns the number of nodes written, or 0 when they do not
// fit in `capacity` or memory runs out.
uint32_t preorder_nodes(const TSTree* tree, TSNode* nodes, uint32_t* ends, uint32_t* parents,
                        uint32_t capacity);

// The symbol whose name `ts_node_type` gives: the node's alias, or its own symbol.
TSSymbol node_symbol(TSNode node);

#ifdef __cplusplus
}
#endif

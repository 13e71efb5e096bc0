#pragma once

#include <stdint.h>
#include <tree_sitter/api.h>

#ifdef __cplusplus
extern "C" {
#endif

// Receives one node of a pre-order traversal and its depth (0 for the root).
typedef void (*PreorderVisit)(void* context, TSNode node, uint32_t depth);

// Calls `visit` on every node of `tree` in the order in which a tree cursor reaches them
// with first-child and next-sibling moves, hidden nodes looked through. It reads the
// runtime's subtrees directly, which costs a fraction of moving a cursor. Returns false
// only when out of memory, after some nodes may have been visited.
bool preorder_nodes(const TSTree* tree, PreorderVisit visit, void* context);

// The symbol whose name `ts_node_type` gives: the node's alias, or its own symbol.
TSSymbol node_symbol(TSNode node);

#ifdef __cplusplus
}
#endif

#pragma once

#include <stdint.h>
#include <tree_sitter/api.h>

#include "syntax/node_table.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes the node table of `tree`, entry for entry the one `cursor_node_table` fills, by
// reading the runtime's subtrees directly, which costs a fraction of moving a cursor. It
// reads structures private to the runtime, so it is built only against the runtime version
// it was written for (see QUORVEL_FAST_NODE_TABLE in CMakeLists.txt). Returns the number of
// entries written, or 0 when they do not fit in `capacity` or memory runs out.
uint32_t fast_fill_node_table(const TSTree* tree, NodeEntry* entries, uint32_t capacity);

#ifdef __cplusplus
}

#include <vector>

namespace quorvel {

// The node table of `tree` by `fast_fill_node_table`; empty when memory ran out.
std::vector<NodeEntry> fast_node_table(const TSTree* tree);

}  // namespace quorvel
#endif

#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string_view>

extern "C" const TSLanguage* tree_sitter_python(void);

namespace quorvel {

// A tree built inside a parse arena goes when its region is released, not node by node.
struct TreeDeleter {
  bool in_arena = false;
  void operator()(TSTree* tree) const {
    if (!in_arena) ts_tree_delete(tree);
  }
};

// An owned syntax tree.
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

// Parses UTF-8 Python source with a parser of its own. Inside a `ParseArenaScope` the tree
// must not outlive the scope. Null when the runtime refuses
// the grammar's language version or the parser yields no tree; syntax errors still give a tree.
Tree parse_python(std::string_view source);

}  // namespace quorvel

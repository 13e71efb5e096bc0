#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string_view>

extern "C" const TSLanguage* tree_sitter_python(void);

namespace quorvel {

struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

// An owned syntax tree.
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

// Parses UTF-8 Python source with a parser of its own. Null when the runtime refuses
// the grammar's language version or the parser yields no tree; syntax errors still give a tree.
Tree parse_python(std::string_view source);

}  // namespace quorvel

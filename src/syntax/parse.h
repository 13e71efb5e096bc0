#pragma once

#include <tree_sitter/api.h>

#include <memory>
#include <string_view>

extern "C" const TSLanguage* tree_sitter_python(void);

namespace quorvel {

class ParseArenaScope;

// A tree built in an active parse arena goes when the arena's region is released; any other
// is freed node by node. The parse that builds a tree sets which.
struct TreeDeleter {
  bool in_arena = false;
  void operator()(TSTree* tree) const {
    if (!in_arena) ts_tree_delete(tree);
  }
};

// An owned syntax tree.
using Tree = std::unique_ptr<TSTree, TreeDeleter>;

// Parses UTF-8 Python source with a parser of its own. Null when the runtime refuses the
// grammar's language version or the parser yields no tree; syntax errors still give a tree.
Tree parse_python(std::string_view source);
// As above, with the tree in `arena`'s region when the arena is active; the tree then lives no
// longer than the arena. `with_syntax_tree` is the one production caller.
Tree parse_python(std::string_view source, const ParseArenaScope& arena);

}  // namespace quorvel

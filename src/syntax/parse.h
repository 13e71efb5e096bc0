#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"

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

// The most memory the syntax tree of a source of `source_size` bytes may take, from the start
// of its parse to the end of its node table. Real code takes a small multiple of its size; a
// source that is one huge literal takes hundreds of bytes for each of its bytes, and would
// otherwise hold gigabytes.
std::size_t tree_memory_limit(std::size_t source_size);

// Parses UTF-8 Python source with a parser of its own; syntax errors still give a tree. Fails
// with why there is none: the runtime refuses the grammar's language, the source is too long
// for it, or the tree would take more than `tree_memory_limit` (the parse stops there).
Result<Tree> parse_python(std::string_view source);
// As above, with the tree in `arena`'s region when the arena is active; the tree then lives no
// longer than the arena. `with_syntax_tree` is the one production caller.
Result<Tree> parse_python(std::string_view source, const ParseArenaScope& arena);

// Parses `source` with `parser`, reusing what `old_tree` (edited to match the source, or null)
// shares with it, and fails as the functions above do, the parse stopping once it has taken
// `memory_limit` bytes. The tree is freed node by node.
Result<Tree> parse_python(TSParser* parser, const TSTree* old_tree, std::string_view source,
                          std::size_t memory_limit);

// The ranges of `new_tree` whose syntactic structure differs from that of `old_tree`, the tree
// it was parsed from, edited to match its text.
std::vector<TSRange> changed_ranges(const TSTree* old_tree, const TSTree* new_tree);

// The reason a parse gives when the tree would take more than `limit` bytes.
std::string tree_too_large(std::size_t limit);

}  // namespace quorvel

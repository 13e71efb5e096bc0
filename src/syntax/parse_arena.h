#pragma once

#include <cstddef>

namespace quorvel {

// While a scope is open on a thread, every allocation the tree-sitter runtime makes on that
// thread (parser, tree, cursors) comes from a region of that thread's, released at once when
// the scope closes; a tree built in the scope need not be freed node by node. Sources above
// `kArenaSourceLimit` bytes keep the default allocator, since the region never reuses what is
// freed inside it and a large file would hold several times its tree in memory.
//
// Everything the runtime allocated inside a scope must be gone when it closes: open the scope
// before the parse and close it after the tree and its cursors are deleted. Builds without
// the region (sanitizers, fuzzing, or the build option off) make the scope do nothing.
class ParseArenaScope {
 public:
  static constexpr std::size_t kArenaSourceLimit = std::size_t{1} << 20;

  explicit ParseArenaScope(std::size_t source_size);
  ~ParseArenaScope();
  ParseArenaScope(const ParseArenaScope&) = delete;
  ParseArenaScope& operator=(const ParseArenaScope&) = delete;

 private:
  bool active_ = false;
};

// Whether tree-sitter's allocations on this thread currently come from a region.
bool parse_arena_active();

// Gives the tree-sitter runtime quorvel's allocator, once per process: it throws
// std::bad_alloc where the runtime's own would print a line and abort. The runtime's state
// is undefined after such a throw, so the parser that was running must not be used or freed.
void install_tree_sitter_allocator();

}  // namespace quorvel

#pragma once

#include <cstddef>

namespace quorvel {

// While a scope is open on a thread, every allocation the tree-sitter runtime makes on that
// thread (parser, tree, cursors) comes from a region of that thread's, released at once when
// the scope closes; a tree built in the scope need not be freed node by node. Sources above
// `kArenaSourceLimit` bytes keep the default allocator, since the region never reuses what is
// freed inside it and a large file would hold several times its tree in memory.
//
// Code outside the syntax layer never opens a scope itself: `with_syntax_tree` opens one, parses
// in it and closes it once the tree is gone. Builds without the region (sanitizers, fuzzing,
// or the build option off) make the scope do nothing.
//
// The region is the thread's own, not passed to the parse, because `ts_set_allocator` takes
// plain function pointers with no context pointer: the allocator can only find the region in
// force through thread-local state. That is sound because each parse runs on one thread,
// from the parser's creation to the tree's release.
class ParseArenaScope {
 public:
  static constexpr std::size_t kArenaSourceLimit = std::size_t{1} << 20;

  explicit ParseArenaScope(std::size_t source_size);
  ~ParseArenaScope();
  ParseArenaScope(const ParseArenaScope&) = delete;
  ParseArenaScope& operator=(const ParseArenaScope&) = delete;

  // Whether this scope opened the thread's region: false for a large source, inside a scope
  // already open, and in builds without the region.
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Gives the tree-sitter runtime quorvel's allocator, once per process: it throws
// std::bad_alloc where the runtime's own would print a line and abort. The runtime's state
// is undefined after such a throw, so the parser that was running must not be used or freed.
void install_tree_sitter_allocator();

// Frees a block that the runtime allocated and handed over, as `ts_tree_get_changed_ranges`
// does its ranges, the way the allocator in force frees it.
void free_runtime_block(void* block);

// The memory the tree-sitter runtime holds on this thread (its blocks, or the region's chunks
// while a scope is open), counted modulo 2^64: the difference of two readings on one thread
// is what it took in between, net of what it gave back.
std::size_t runtime_bytes_held();

}  // namespace quorvel

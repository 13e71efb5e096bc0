#include "syntax/parse_arena.h"

#include <malloc.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace quorvel {
namespace {

// What the runtime holds on this thread, modulo 2^64: a block freed on another thread than
// the one that allocated it moves both counts, but a difference of two readings on one thread
// stays exact.
thread_local std::size_t held_bytes = 0;

// The runtime's callers cannot handle a null block.
[[noreturn]] void out_of_memory() { throw std::bad_alloc(); }

void* checked(void* block, std::size_t size) {
  if (block == nullptr && size > 0) out_of_memory();
  held_bytes += malloc_usable_size(block);
  return block;
}

void* counted_malloc(std::size_t size) { return checked(std::malloc(size), size); }

void* counted_calloc(std::size_t count, std::size_t size) {
  return checked(std::calloc(count, size), count * size);
}

void* counted_realloc(void* pointer, std::size_t size) {
  const std::size_t before = malloc_usable_size(pointer);
  void* block = checked(std::realloc(pointer, size), size);
  held_bytes -= before;
  return block;
}

void counted_free(void* pointer) {
  held_bytes -= malloc_usable_size(pointer);
  std::free(pointer);
}

}  // namespace

#ifdef QUORVEL_PARSE_ARENA

namespace {

// Each block carries its size in front of it, so that realloc knows how much to copy.
constexpr std::size_t kAlignment = 16;
constexpr std::size_t kHeader = 16;
constexpr std::size_t kFirstChunk = std::size_t{256} << 10;
// The chunk kept for the next file; larger chunks go back to the system after each file, so
// that one large file holds no memory for the rest of the run.
constexpr std::size_t kKeptChunk = std::size_t{2} << 20;

struct Chunk {
  std::byte* begin;
  std::byte* end;
};

// A bump region: blocks are carved from the newest chunk and never reused, except that
// freeing or growing the newest block gives its space back or extends it in place.
class Region {
 public:
  Region() = default;
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  ~Region() {
    for (const Chunk& chunk : chunks_) free_chunk(chunk);
  }

  void* allocate(std::size_t size) {
    const std::size_t need = kHeader + round_up(size);
    if (static_cast<std::size_t>(limit_ - cursor_) < need) add_chunk(need);
    std::byte* block = cursor_ + kHeader;
    std::memcpy(cursor_, &size, sizeof size);
    cursor_ += need;
    last_ = block;
    return block;
  }

  void release(void* pointer) {
    if (pointer == last_) {
      cursor_ = last_ - kHeader;
      last_ = nullptr;
    }
  }

  void* resize(void* pointer, std::size_t size) {
    std::byte* block = static_cast<std::byte*>(pointer);
    const std::size_t old_size = size_of(block);
    if (block == last_ && static_cast<std::size_t>(limit_ - block) >= round_up(size)) {
      std::memcpy(block - kHeader, &size, sizeof size);
      cursor_ = block + round_up(size);
      return block;
    }
    void* moved = allocate(size);
    std::memcpy(moved, block, std::min(old_size, size));
    return moved;
  }

  bool owns(const void* pointer) const {
    const auto* p = static_cast<const std::byte*>(pointer);
    // Most blocks freed are recent, so the newest chunk is searched first.
    for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk) {
      if (p >= chunk->begin && p < chunk->end) return true;
    }
    return false;
  }

  void reset() {
    if (chunks_.empty()) return;
    Chunk kept = chunks_.back();
    chunks_.pop_back();
    for (const Chunk& chunk : chunks_) free_chunk(chunk);
    chunks_.clear();
    if (chunk_size(kept) <= kKeptChunk) {
      chunks_.push_back(kept);
      cursor_ = kept.begin;
      limit_ = kept.end;
    } else {
      free_chunk(kept);
      cursor_ = limit_ = nullptr;
    }
    last_ = nullptr;
  }

 private:
  static std::size_t round_up(std::size_t size) {
    return (size + kAlignment - 1) & ~(kAlignment - 1);
  }

  static std::size_t size_of(const std::byte* block) {
    std::size_t size;
    std::memcpy(&size, block - kHeader, sizeof size);
    return size;
  }

  void add_chunk(std::size_t need) {
    const std::size_t previous = chunks_.empty() ? kFirstChunk / 2 : chunk_size(chunks_.back());
    const std::size_t size = std::max(previous * 2, need);
    auto* begin = static_cast<std::byte*>(std::aligned_alloc(kAlignment, size));
    if (begin == nullptr) out_of_memory();
    held_bytes += size;
    chunks_.push_back({begin, begin + size});
    cursor_ = begin;
    limit_ = begin + size;
  }

  static std::size_t chunk_size(const Chunk& chunk) {
    return static_cast<std::size_t>(chunk.end - chunk.begin);
  }

  static void free_chunk(const Chunk& chunk) {
    held_bytes -= chunk_size(chunk);
    std::free(chunk.begin);
  }

  std::vector<Chunk> chunks_;
  std::byte* cursor_ = nullptr;
  std::byte* limit_ = nullptr;
  std::byte* last_ = nullptr;
};

thread_local Region region;
thread_local bool region_open = false;

void* arena_malloc(std::size_t size) {
  if (region_open) return region.allocate(size);
  return counted_malloc(size);
}

void* arena_calloc(std::size_t count, std::size_t size) {
  if (!region_open) return counted_calloc(count, size);
  std::size_t total;
  if (__builtin_mul_overflow(count, size, &total)) out_of_memory();
  void* block = region.allocate(total);
  std::memset(block, 0, total);
  return block;
}

void* arena_realloc(void* pointer, std::size_t size) {
  if (region_open) {
    if (pointer == nullptr) return region.allocate(size);
    if (region.owns(pointer)) return region.resize(pointer, size);
  }
  return counted_realloc(pointer, size);
}

void arena_free(void* pointer) {
  if (pointer == nullptr) return;
  if (region_open && region.owns(pointer)) {
    region.release(pointer);
    return;
  }
  counted_free(pointer);
}

}  // namespace

void install_tree_sitter_allocator() {
  static const bool installed = [] {
    ts_set_allocator(arena_malloc, arena_calloc, arena_realloc, arena_free);
    return true;
  }();
  (void)installed;
}

void free_runtime_block(void* block) { arena_free(block); }

ParseArenaScope::ParseArenaScope(std::size_t source_size) {
  if (source_size > kArenaSourceLimit || region_open) return;
  install_tree_sitter_allocator();
  region_open = active_ = true;
}

ParseArenaScope::~ParseArenaScope() {
  if (!active_) return;
  region_open = false;
  region.reset();
}

#else

void install_tree_sitter_allocator() {
  static const bool installed = [] {
    ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
    return true;
  }();
  (void)installed;
}

void free_runtime_block(void* block) { counted_free(block); }

ParseArenaScope::ParseArenaScope(std::size_t) {}
ParseArenaScope::~ParseArenaScope() = default;

#endif

std::size_t runtime_bytes_held() { return held_bytes; }

}  // namespace quorvel

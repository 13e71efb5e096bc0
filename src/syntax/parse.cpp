#include "syntax/parse.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "syntax/parse_arena.h"

namespace quorvel {
namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};

// What the runtime may still take while one parse runs on this thread.
struct MemoryBudget {
  std::size_t start = runtime_bytes_held();
  std::size_t limit;
  bool exceeded = false;
};

// Called by the runtime every hundred or so steps; true stops the parse.
bool over_budget(TSParseState* state) {
  auto* budget = static_cast<MemoryBudget*>(state->payload);
  budget->exceeded = runtime_bytes_held() - budget->start > budget->limit;
  return budget->exceeded;
}

const char* read_all(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* length) {
  const auto* source = static_cast<const std::string_view*>(payload);
  if (byte >= source->size()) {
    *length = 0;
    return "";
  }
  *length = static_cast<std::uint32_t>(source->size() - byte);
  return source->data() + byte;
}

Result<Tree> parse_tree(std::string_view source, bool in_arena) {
  install_tree_sitter_allocator();
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  if (!parser || !ts_parser_set_language(parser.get(), tree_sitter_python())) {
    return fail("the parser gave no syntax tree");
  }
  try {
    Result<Tree> tree =
        parse_python(parser.get(), nullptr, source, tree_memory_limit(source.size()));
    if (tree) tree->get_deleter().in_arena = in_arena;
    return tree;
  } catch (const std::bad_alloc&) {
    // A parse cut short leaves the parser's stacks half built: freeing it could free twice.
    (void)parser.release();
    throw;
  }
}

}  // namespace

Result<Tree> parse_python(TSParser* parser, const TSTree* old_tree, std::string_view source,
                          std::size_t memory_limit) {
  if (source.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail("longer than the parser can read (4 GiB)");
  }
  MemoryBudget budget{.limit = memory_limit};
  TSTree* tree = ts_parser_parse_with_options(
      parser, old_tree, TSInput{&source, read_all, TSInputEncodingUTF8, nullptr},
      TSParseOptions{&budget, over_budget});
  if (budget.exceeded) {
    // A stopped parse would resume where it stopped on the next call.
    ts_parser_reset(parser);
    return fail(tree_too_large(budget.limit));
  }
  if (tree == nullptr) return fail("the parser gave no syntax tree");
  return Tree(tree);
}

std::vector<TSRange> changed_ranges(const TSTree* old_tree, const TSTree* new_tree) {
  std::uint32_t count = 0;
  TSRange* ranges = ts_tree_get_changed_ranges(old_tree, new_tree, &count);
  std::vector<TSRange> changed(ranges, ranges + count);
  free_runtime_block(ranges);
  return changed;
}

std::size_t tree_memory_limit(std::size_t source_size) {
  // Measured, tree and table: 48 bytes for each byte of ordinary code parsed on its own, up to
  // about 125 for dense code parsed in the arena (which keeps what it frees until the file is
  // done), 240 for a list of ten million one-digit numbers. The floor covers any real file of
  // up to several megabytes; past it, a file may take 34 times its size, so that the whole
  // run stays within 40.
  constexpr std::size_t kFloor = 512 * kMegabyte;
  constexpr std::size_t kPerSourceByte = 34;
  return std::max(kFloor, source_size * kPerSourceByte);
}

std::string tree_too_large(std::size_t limit) {
  return "its syntax tree would take more than " + std::to_string(limit / kMegabyte) +
         " MB of memory";
}

Result<Tree> parse_python(std::string_view source) { return parse_tree(source, false); }

Result<Tree> parse_python(std::string_view source, const ParseArenaScope& arena) {
  return parse_tree(source, arena.active());
}

}  // namespace quorvel

#include "syntax/parse_arena.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "syntax/parse.h"
#include "syntax/syntax_tree.h"

// The runtime's allocation entry points: what it calls for every block of a parser or tree.
extern "C" {
extern void* (*ts_current_malloc)(std::size_t);
extern void* (*ts_current_calloc)(std::size_t, std::size_t);
extern void* (*ts_current_realloc)(void*, std::size_t);
extern void (*ts_current_free)(void*);
}

namespace quorvel {
namespace {

constexpr std::size_t kSmallSource = 100;

// Skips the test in builds that leave allocation to the system (the sanitizer builds).
#define REQUIRE_ARENA()                                                             \
  do {                                                                              \
    const ParseArenaScope probe(kSmallSource);                                      \
    if (!probe.active()) GTEST_SKIP() << "this build parses without a parse arena"; \
  } while (false)

void fill(void* block, std::size_t size, unsigned char seed) {
  auto* bytes = static_cast<unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i);
}

bool holds(const void* block, std::size_t size, unsigned char seed) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(seed + i)) return false;
  }
  return true;
}

std::string node_text(TSNode node) {
  char* text = ts_node_string(node);
  std::string result(text);
  ts_current_free(text);
  return result;
}

std::string tree_text(const Tree& tree) { return node_text(ts_tree_root_node(tree.get())); }

// The tree's shape and kinds, and the node count of its table.
std::string shape_of(const SyntaxTree& tree) {
  return node_text(tree.entries().front().node) + " " + std::to_string(tree.entries().size());
}

TEST(ParseArena, ScopeIsOpenOnlyForSmallSourcesAndOnce) {
  REQUIRE_ARENA();
  {
    const ParseArenaScope large(ParseArenaScope::kArenaSourceLimit + 1);
    EXPECT_FALSE(large.active());
    EXPECT_FALSE(parse_python("x = 1\n", large)->get_deleter().in_arena);
  }
  const ParseArenaScope outer(kSmallSource);
  EXPECT_TRUE(outer.active());
  const Tree outer_tree = *parse_python("x = 1\n", outer);
  EXPECT_TRUE(outer_tree.get_deleter().in_arena);
  void* before = ts_current_malloc(64);
  {
    const ParseArenaScope inner(kSmallSource);
    EXPECT_FALSE(inner.active());
    // The outer scope owns the region: a tree of the inner one is freed node by node.
    EXPECT_FALSE(parse_python("y = 2\n", inner)->get_deleter().in_arena);
  }
  // Closing the inner scope must not rewind the outer one's region over live blocks.
  EXPECT_NE(ts_current_malloc(64), before);
  EXPECT_EQ(tree_text(outer_tree), tree_text(*parse_python("x = 1\n")));
}

TEST(ParseArena, ReallocKeepsContentsWhetherTheBlockGrowsInPlaceOrMoves) {
  REQUIRE_ARENA();
  const ParseArenaScope scope(kSmallSource);
  void* older = ts_current_malloc(40);
  fill(older, 40, 1);
  void* newest = ts_current_malloc(24);
  fill(newest, 24, 7);
  newest = ts_current_realloc(newest, 3000);  // the newest block grows where it is
  older = ts_current_realloc(older, 5000);    // an older block moves
  EXPECT_TRUE(holds(newest, 24, 7));
  EXPECT_TRUE(holds(older, 40, 1));
  older = ts_current_realloc(older, 8);
  EXPECT_TRUE(holds(older, 8, 1));
  void* huge = ts_current_realloc(newest, std::size_t{3} << 20);  // larger than any chunk so far
  EXPECT_TRUE(holds(huge, 24, 7));
  ts_current_free(huge);
  ts_current_free(older);
}

TEST(ParseArena, CallocZeroesMemoryThatAnEarlierFileDirtied) {
  REQUIRE_ARENA();
  constexpr std::size_t kSize = 4096;
  {
    const ParseArenaScope first_file(kSmallSource);
    std::memset(ts_current_malloc(kSize), 0xAB, kSize);
  }
  const ParseArenaScope second_file(kSmallSource);
  const auto* block = static_cast<const unsigned char*>(ts_current_calloc(kSize / 8, 8));
  bool zero = true;
  for (std::size_t i = 0; i < kSize; ++i) zero = zero && block[i] == 0;
  EXPECT_TRUE(zero);
}

TEST(ParseArena, BlocksFromBeforeTheScopeStayTheSystemsInsideIt) {
  REQUIRE_ARENA();
  void* outside = ts_current_malloc(64);
  fill(outside, 64, 3);
  {
    const ParseArenaScope scope(kSmallSource);
    outside = ts_current_realloc(outside, 128);
    EXPECT_TRUE(holds(outside, 64, 3));
  }
  // Still a block of the system's after the region is released.
  EXPECT_TRUE(holds(outside, 64, 3));
  ts_current_free(outside);
}

TEST(ParseArena, TreeBuiltInTheRegionEqualsTheTreeBuiltWithTheSystemAllocator) {
  REQUIRE_ARENA();
  std::string source = "import os\n\n\nclass TestA:\n    def test_b(self, x):\n";
  for (int i = 0; i < 2000; ++i) {
    source += "        if x > " + std::to_string(i) +
              ":\n            assert f(x, \"s\") == [x, {1: 2}]\n";
  }
  const std::string expected = tree_text(*parse_python(source));
  const ParseArenaScope scope(source.size());
  const Tree tree = *parse_python(source, scope);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree_text(tree), expected);
}

// What the work sees through `with_syntax_tree` is the tree a plain parse gives, for sources
// parsed in the region and for sources too large for it.
TEST(ParseArena, WithSyntaxTreeHandsTheWorkTheTreeOfAPlainParse) {
  const std::string small = "def test_a():\n    assert f(1) == 2\n";
  const std::string large =
      small + "# " + std::string(ParseArenaScope::kArenaSourceLimit, 'x') + "\n";
  for (const std::string& source : {small, large}) {
    const Result<SyntaxTree> plain = SyntaxTree::parse(source);
    ASSERT_TRUE(plain);
    const std::string expected = shape_of(*plain);
    const std::string seen = with_syntax_tree(source, [](const Result<SyntaxTree>& tree) {
      return tree ? shape_of(*tree) : tree.error().text();
    });
    EXPECT_EQ(seen, expected) << source.size() << " bytes";
  }
}

// Every block the runtime takes on this thread is counted, and counted off when it is freed.
TEST(RuntimeMemory, HeldBytesFollowATreeFromParseToFree) {
  const std::size_t before = runtime_bytes_held();
  {
    const Tree tree = *parse_python("def test_a():\n    assert [1, 2] == [1, 2]\n");
    ASSERT_TRUE(tree);
    EXPECT_GT(runtime_bytes_held() - before, std::size_t{1000});
  }
  EXPECT_EQ(runtime_bytes_held(), before);
}

// A parse past its memory limit stops there, frees what it took and leaves the parser ready
// for the next text.
TEST(RuntimeMemory, ParseStopsAtItsMemoryLimit) {
  install_tree_sitter_allocator();
  const std::unique_ptr<TSParser, void (*)(TSParser*)> parser(ts_parser_new(), ts_parser_delete);
  ASSERT_TRUE(ts_parser_set_language(parser.get(), tree_sitter_python()));
  std::string list = "x = [1";
  for (int i = 0; i < 100'000; ++i) list += ",1";
  list += "]\n";

  const std::size_t before = runtime_bytes_held();
  const Result<Tree> stopped = parse_python(parser.get(), nullptr, list, std::size_t{1} << 20);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "its syntax tree would take more than 1 MB of memory");
  EXPECT_LT(runtime_bytes_held() - before, std::size_t{64} << 10) << "the stopped parse is freed";

  const Result<Tree> next = parse_python(parser.get(), nullptr, "y = 2\n", std::size_t{1} << 20);
  ASSERT_TRUE(next);
  EXPECT_EQ(tree_text(*next), tree_text(*parse_python("y = 2\n")));
  const Result<Tree> whole = parse_python(parser.get(), nullptr, list, std::size_t{1} << 30);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(whole->get())));
}

TEST(RuntimeMemory, LimitHasAFloorThenGrowsWithTheSource) {
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 512 * kMegabyte},
      {4 * kMegabyte, 512 * kMegabyte},
      {20 * kMegabyte, 680 * kMegabyte},
  };
  for (const auto& [size, limit] : cases) EXPECT_EQ(tree_memory_limit(size), limit) << size;
}

}  // namespace
}  // namespace quorvel

#include "syntax/parse_arena.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "syntax/parse.h"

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
#define REQUIRE_ARENA()                                                                   \
  do {                                                                                    \
    const ParseArenaScope probe(kSmallSource);                                            \
    if (!parse_arena_active()) GTEST_SKIP() << "this build parses without a parse arena"; \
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

std::string tree_text(const Tree& tree) {
  char* text = ts_node_string(ts_tree_root_node(tree.get()));
  std::string result(text);
  ts_current_free(text);
  return result;
}

TEST(ParseArena, ScopeIsOpenOnlyForSmallSourcesAndOnce) {
  REQUIRE_ARENA();
  {
    const ParseArenaScope large(ParseArenaScope::kArenaSourceLimit + 1);
    EXPECT_FALSE(parse_arena_active());
  }
  const ParseArenaScope outer(kSmallSource);
  EXPECT_TRUE(parse_arena_active());
  {
    const ParseArenaScope inner(kSmallSource);
    EXPECT_TRUE(parse_arena_active());
  }
  // Closing the inner scope must not release the outer one's region.
  EXPECT_TRUE(parse_arena_active());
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
  const std::string expected = tree_text(parse_python(source));
  const ParseArenaScope scope(source.size());
  const Tree tree = parse_python(source);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree_text(tree), expected);
}

}  // namespace
}  // namespace quorvel

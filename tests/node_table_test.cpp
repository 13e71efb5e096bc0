/*
 * Compares two ways of building the node table of a syntax tree, entry by entry, over sound and
 * damaged Python texts. corpus collects fixtures and document examples and derives broken variants
 * from them. Each text is parsed once and both tables are built from that one tree, because the
 * entries hold node ids and tree pointers that would differ between two parses. Builds without the
 * fast table skip both tests.
 */
#include "syntax/node_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rules/registry.h"
#include "support/rule_harness.h"
#include "syntax/parse.h"

#ifdef QUORVEL_FAST_NODE_TABLE
#include "syntax/fast_node_table.h"
#endif

namespace quorvel {
namespace {

std::vector<std::string> lines_of(const std::string& source) {
  std::vector<std::string> lines;
  std::istringstream in(source);
  // Each line gets a newline, the last included, so shuffled lines cannot run together.
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// The rule fixtures and document examples, and sources generated from them: their lines
// shuffled, which breaks indentation and brackets into every kind of error node, and their
// prefixes cut at arbitrary bytes.
std::vector<std::string> corpus() {
  std::vector<std::string> sources;
  for (const char* fixture :
       {"qv002_sleep_in_test.py", "qv003_no_assertion.py", "qv004_assertion_roulette.py",
        "qv006_patch_stack.py", "qv007_empty_test.py", "qv008_context_patch_stack.py"}) {
    sources.push_back(testing::read_fixture(fixture));
  }
  for (const Rule* rule : rule_registry()) {
    for (const testing::CodeBlock& block : testing::code_blocks(rule->docs())) {
      sources.push_back(block.code);
    }
  }
  // The fixed seed repeats the same variants on each run of a build, so a failure can be
  // reproduced.
  std::mt19937 random(17);
  // Taken before the loop appends, so that variants are not varied again. The loop indexes sources
  // instead of holding a reference, which push_back could invalidate.
  const std::size_t originals = sources.size();
  for (std::size_t i = 0; i < originals; ++i) {
    std::vector<std::string> lines = lines_of(sources[i]);
    for (int round = 0; round < 3; ++round) {
      std::shuffle(lines.begin(), lines.end(), random);
      std::string shuffled;
      for (const std::string& line : lines) shuffled += line;
      sources.push_back(shuffled);
    }
    for (int cut = 0; cut < 3 && !sources[i].empty(); ++cut) {
      // The length lies between 0 and size - 1, so the cut is shorter than its original; the
      // emptiness test in the loop header prevents a modulo by zero.
      sources.push_back(sources[i].substr(0, random() % sources[i].size()));
    }
  }
  return sources;
}

// The fast fill reads the runtime's private structures; every entry it writes must be the
// one the public cursor fill writes.
TEST(FastNodeTable, MatchesTheCursorFill) {
#ifndef QUORVEL_FAST_NODE_TABLE
  GTEST_SKIP() << "built without the fast node table";
#else
  const std::vector<std::string> sources = corpus();
  ASSERT_GT(sources.size(), 100u);
  for (const std::string& source : sources) {
    const Tree tree = *parse_python(source);
    ASSERT_TRUE(tree);
    const std::vector<NodeEntry> expected = cursor_node_table(tree.get());
    const std::vector<NodeEntry> fast = fast_node_table(tree.get());
    ASSERT_EQ(fast.size(), expected.size()) << source;
    for (std::size_t i = 0; i < fast.size(); ++i) {
      const NodeEntry& a = fast[i];
      const NodeEntry& b = expected[i];
      EXPECT_TRUE(std::equal(std::begin(a.node.context), std::end(a.node.context),
                             std::begin(b.node.context)) &&
                  a.node.id == b.node.id && a.node.tree == b.node.tree && a.end == b.end &&
                  a.parent == b.parent && a.symbol == b.symbol && a.named == b.named)
          << "entry " << i << " of:\n"
          << source;
    }
  }
#endif
}

TEST(FastNodeTable, RefusesATableThatDoesNotFit) {
#ifndef QUORVEL_FAST_NODE_TABLE
  GTEST_SKIP() << "built without the fast node table";
#else
  const Tree tree = *parse_python("f(a, b)\n");
  // The module, the statement and the call already fill three entries, and the names and brackets
  // need more, so the fill must return 0.
  std::vector<NodeEntry> entries(3);
  EXPECT_EQ(fast_fill_node_table(tree.get(), entries.data(), 3), 0u);
#endif
}

}  // namespace
}  // namespace quorvel

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "engine/lint.h"
#include "server/documents.h"
#include "syntax/syntax_tree.h"

namespace quorvel::server {

// What the rules that read only their tests' code found in each test of a document's last
// lint, kept by the outermost definition (the module-level statement) that holds the test, for
// the next lint to take while that definition's code and its parse stay the same.
class KeptFindings {
 public:
  // Forgets what is kept unless it was found under the settings `settings` names: the
  // configuration file they come from and how many times it had loaded.
  void keep_only_under(const std::pair<std::filesystem::path, std::uint64_t>& settings);

  // The findings kept for `test` of `tree`, moved to where the test is now, when its
  // outermost definition lies apart from every part of the text that `since` (the changes
  // since they were kept) changed; none otherwise, or when nothing is kept.
  std::optional<TestFindings> of(const SyntaxTree& tree, const TestFunction& test,
                                 const Changes& since) const;

  // Keeps `per_test`, the findings of the tests of `tree` in document order, in place of those
  // kept.
  void keep(const SyntaxTree& tree, std::vector<TestLint> per_test);

  // Forgets what is kept.
  void clear();

 private:
  // A test as it was kept: where its outermost definition started in the text that was linted
  // (the byte, and the row and column), what the definition was (its kind and how many nodes
  // it spans), and the test's place in pre-order from it.
  struct KeptTest {
    std::uint32_t byte = 0;
    TSPoint start = {};
    TSSymbol symbol = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
    TestFindings findings;
  };

  std::vector<KeptTest> tests_;  // in document order
  std::pair<std::filesystem::path, std::uint64_t> settings_;
};

}  // namespace quorvel::server

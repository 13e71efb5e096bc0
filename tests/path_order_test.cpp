/*
 * Table-driven checks of how paths are ordered, compared for equality, hashed and shortened for
 * display. Ordering rows go through compare_paths in both directions, and display rows pass a path
 * and a root to display_path and compare the native string. A separate test ties PathHash to
 * paths_equal.
 */
#include "discovery/path_order.h"

#include <gtest/gtest.h>

#include <string>

#include "reports/report.h"

namespace quorvel {
namespace {

struct OrderCase {
  std::string a;
  std::string b;
  int expected;  // sign of compare_paths(a, b)
};

class PathOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Only the sign of compare_paths is under test, so results of -7 and -1 both become -1 and match
// the same row.
int sign(int value) { return (value > 0) - (value < 0); }

TEST_P(PathOrderTest, ComparesComponentByComponent) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(sign(compare_paths(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
  // Swapping the arguments must flip the sign; a row expecting 0 must give 0 both ways.
  EXPECT_EQ(sign(compare_paths(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
}

// Plain string comparison would give the opposite sign for the first two rows, since '-' and '.'
// are lower bytes than '/'. In the last row 0xC3 is 195 and beats 'z' at 122; read as a signed
// char it would be negative and lose.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathOrderTest,
    ::testing::Values(OrderCase{"a/b.py", "a-b.py", -1},  // "a" is a prefix of "a-b.py"
                      OrderCase{"a/b", "a.b", -1},
                      OrderCase{"tests/test_a.py", "tests/test_b.py", -1},
                      OrderCase{"a//b.py", "a/b.py", 0}, OrderCase{"a/./b.py", "a/b.py", 0},
                      OrderCase{"a/b/", "a/b", 0},
                      OrderCase{"./a.py", "a.py", -1},  // a leading "." is a component
                      OrderCase{"/z", "a", -1},         // the root sorts before everything
                      OrderCase{"./z", "../a", -1}, OrderCase{"../z", "a", -1},
                      OrderCase{"a", "a/b", -1},
                      OrderCase{"a/\xC3\xA9", "a/z", 1}));  // bytes, unsigned

TEST(PathEquality, HashAgreesWithEquality) {
  const PathHash hash;
  EXPECT_TRUE(paths_equal("a//b/./c.py", "a/b/c.py"));
  // Paths that compare equal must hash alike, or a hash container could hold the same path twice.
  EXPECT_EQ(hash("a//b/./c.py"), hash("a/b/c.py"));
  EXPECT_FALSE(paths_equal("./a.py", "a.py"));
}

struct DisplayCase {
  std::string path;
  std::string root;
  std::string expected;
};

class DisplayPathTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayPathTest, ShortensAgainstTheRoot) {
  const DisplayCase& c = GetParam();
  EXPECT_EQ(display_path(c.path, c.root).native(), c.expected);
}

// The root is matched by whole components, so "tests" shortens tests/x.py but not testsuite/x.py.
// When path and root are the same file, its file name is left rather than an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayPathTest,
    ::testing::Values(DisplayCase{"tests/unit/test_a.py", "tests", "unit/test_a.py"},
                      DisplayCase{"./tests/test_a.py", ".", "tests/test_a.py"},
                      DisplayCase{"./tests/test_a.py", "tests", "./tests/test_a.py"},
                      DisplayCase{"tests/test_a.py", "tests/test_a.py", "test_a.py"},
                      DisplayCase{"test_a.py", "test_a.py", "test_a.py"},
                      DisplayCase{"other/x.py", "tests", "other/x.py"},
                      DisplayCase{"tests/x.py", "", "tests/x.py"},
                      DisplayCase{"/abs/tests/x.py", "/abs", "tests/x.py"},
                      DisplayCase{"tests//unit/./x.py", "tests/", "unit/x.py"},
                      DisplayCase{"..", "..", ".."},
                      DisplayCase{"testsuite/x.py", "tests", "testsuite/x.py"}));

}  // namespace
}  // namespace quorvel

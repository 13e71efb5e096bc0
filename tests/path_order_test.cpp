#include "path_order.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(PathOrder, Placeholder) { EXPECT_LT(compare_paths("a/b.py", "a-b.py"), 0); }

}  // namespace
}  // namespace quorvel

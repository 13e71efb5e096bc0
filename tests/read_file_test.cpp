#include "read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_tree.h"

namespace quorvel {
namespace {

using testing::TempTree;

// Sizes around page ends, where the bytes after the content either share the last page of
// the file or lie on a page of their own.
TEST(MapRegularFile, MapsTheContentWithZeroBytesAfterItAtEverySize) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const TempTree tree;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, page - 64, page - 63, page - 1, page, page + 1, 3 * page}) {
    std::string content(size, 'x');
    for (std::size_t i = 0; i < size; i += 97) content[i] = static_cast<char>('a' + i % 26);
    tree.write("file", content);
    const Result<MappedFile> mapped = map_regular_file(tree.path("file"), 64, SIZE_MAX);
    ASSERT_TRUE(mapped) << size << ": " << mapped.error().text();
    EXPECT_EQ(mapped->text(), content) << size;
    ASSERT_GE(mapped->capacity(), size + 64) << size;
    const char* after = mapped->text().data() + size;
    EXPECT_EQ(std::string(after, 64), std::string(64, '\0')) << size;
  }
}

TEST(MapRegularFile, RefusesWhatIsNotARegularFileOrTooLargeWithoutReadingIt) {
  const TempTree tree;
  tree.make_directory("dir");
  ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);
  // Sparse: no block of it is ever written.
  tree.write("huge");
  std::filesystem::resize_file(tree.path("huge"), std::uintmax_t{8} << 30);
  const std::pair<const char*, const char*> failures[] = {
      {"missing", "No such file or directory"},
      {"dir", "Is a directory"},
      {"pipe", "not a regular file"},
      {"huge", "File too large"},
  };
  for (const auto& [name, error] : failures) {
    const Result<MappedFile> mapped = map_regular_file(tree.path(name), 64, std::size_t{1} << 32);
    ASSERT_FALSE(mapped) << name;
    EXPECT_EQ(mapped.error().text(), error) << name;
  }
}

}  // namespace
}  // namespace quorvel

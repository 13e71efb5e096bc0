/*
 * Runs read_padded_file on files made in a temporary tree and checks both outcomes: the content
 * with spare capacity behind it, or the exact error text for a path it must refuse.
 */
#include "text/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "support/temp_tree.h"

namespace quorvel {
namespace {

using testing::TempTree;

TEST(ReadPaddedFile, ReadsTheContentWithRoomForThePaddingAfterIt) {
  const TempTree tree;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095},
                                 std::size_t{4096}, std::size_t{100'000}}) {
    std::string content(size, 'x');
    // Every 97th byte becomes a letter that follows from its position, 't' at 97 for instance, so
    // blocks that are swapped or repeated can show up in the comparison.
    for (std::size_t i = 0; i < size; i += 97) content[i] = static_cast<char>('a' + i % 26);
    tree.write("file", content);
    // The limit equals the file's size, so a file of exactly the largest accepted size must still
    // be read.
    const Result<std::string> read = read_padded_file(tree.path("file"), 64, size);
    ASSERT_TRUE(read) << size << ": " << read.error().text();
    EXPECT_EQ(*read, content) << size;
    EXPECT_GE(read->capacity(), size + 64) << size;
  }
}

TEST(ReadPaddedFile, RefusesWhatIsNotARegularFileOrTooLargeWithoutReadingIt) {
  const TempTree tree;
  tree.make_directory("dir");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
  ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);
  tree.write("small", "12345");
  // Sparse: no block of it is ever written, and reading it would take seconds.
  tree.write("huge");
  std::filesystem::resize_file(tree.path("huge"), std::uintmax_t{8} << 30);
  const std::pair<const char*, const char*> failures[] = {
      {"missing", "No such file or directory"},
      {"dir", "Is a directory"},
      {"pipe", "not a regular file"},
      {"small", "File too large"},
      {"huge", "File too large"},
  };
  for (const auto& [name, error] : failures) {
    // With a limit of 4, the five bytes of "small" are one too many.
    const Result<std::string> read = read_padded_file(tree.path(name), 64, 4);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().text(), error) << name;
  }
}

}  // namespace
}  // namespace quorvel

#pragma once

#include <filesystem>
#include <map>
#include <vector>

#include "base/file_system.h"

namespace quorvel::testing {

// The real file system with faults put in: a look at a path listed here fails with its errno
// value, whatever the user running the tests may read. Paths match as the caller spells them.
struct FaultyFileSystem final : FileSystem {
  std::map<std::filesystem::path, int> status_faults;
  std::map<std::filesystem::path, int> listing_faults;

  SystemResult<FileStatus> status(const std::filesystem::path& path, Links links) const override {
    if (const auto fault = status_faults.find(path); fault != status_faults.end()) {
      return std::unexpected(fault->second);
    }
    return real_file_system().status(path, links);
  }

  SystemResult<std::vector<ListedEntry>> list_directory(
      const std::filesystem::path& dir) const override {
    if (const auto fault = listing_faults.find(dir); fault != listing_faults.end()) {
      return std::unexpected(fault->second);
    }
    return real_file_system().list_directory(dir);
  }
};

}  // namespace quorvel::testing

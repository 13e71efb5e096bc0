#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "filters/baseline_storage.h"

namespace quorvel {

// The directory `dir` as an absolute path with symbolic links resolved, so that two
// spellings of one directory compare equal; lexically normal when it cannot be resolved.
std::filesystem::path resolved_directory(const std::filesystem::path& dir);

// Spells finding paths as a baseline holds them: relative to the base directory, lexically
// normal, the name's own bytes. Findings come grouped by file, so the last answer is kept,
// and each directory is resolved once.
class PathSpeller {
 public:
  explicit PathSpeller(std::filesystem::path base) : base_(std::move(base)) {}

  const std::string& spell(const std::filesystem::path& path);

 private:
  std::filesystem::path base_;
  std::unordered_map<std::string, std::filesystem::path> directories_;
  std::optional<std::string> last_path_;
  std::string last_spelling_;
};

// The lexically normal form of an entry's path, or none when it names no file. A path that
// is normal already is returned as it is; a new form is kept in `storage`.
std::optional<std::string_view> normal_entry_path(std::string_view path, BaselineStorage& storage);

}  // namespace quorvel

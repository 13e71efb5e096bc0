#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::testing {

// A fresh directory under the system temporary directory, removed with everything in it
// when the tree goes out of scope.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

  // Writes `content` to the file at `relative`, creating its parent directories; returns its path.
  std::filesystem::path write(std::string_view relative, std::string_view content = "") const;
  void make_directory(std::string_view relative) const;
  void symlink(std::string_view target, std::string_view relative) const;
  // Runs `git init` in the directory at `relative` (the root for "").
  void git_init(std::string_view relative = "") const;

 private:
  std::filesystem::path root_;
};

// Makes `dir` the current directory until the guard goes out of scope.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::filesystem::path& dir);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// Sets (or, with no value, unsets) an environment variable until the guard goes out of scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, std::optional<std::string> value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Feeds `content` to standard input until the guard goes out of scope.
class ScopedStandardInput {
 public:
  explicit ScopedStandardInput(std::string_view content);
  ~ScopedStandardInput();
  ScopedStandardInput(const ScopedStandardInput&) = delete;
  ScopedStandardInput& operator=(const ScopedStandardInput&) = delete;

 private:
  int saved_;
};

}  // namespace quorvel::testing

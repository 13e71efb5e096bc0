/*
 * Gives tests a disposable directory tree and guards that change process-wide state: the current
 * directory, an environment variable and standard input. Each guard saves the old state in its
 * constructor and puts it back in its destructor, so nested guards must end in reverse order, as
 * scopes do.
 */
#include "support/temp_tree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace quorvel::testing {

TempTree::TempTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  root_ = pattern;
}

TempTree::~TempTree() {
  std::error_code ignored;
  // Restore permissions a test may have taken away, so that removal can enter everything.
  for (auto it = std::filesystem::recursive_directory_iterator(
           root_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a directory only on the next increment, so access added here comes in
    // time for the descent. Symlinks are left out because changing permissions would follow them
    // to their target.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TempTree::write(std::string_view relative, std::string_view content) const {
  const std::filesystem::path file = path(relative);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

void TempTree::make_directory(std::string_view relative) const {
  std::filesystem::create_directories(path(relative));
}

void TempTree::symlink(std::string_view target, std::string_view relative) const {
  // The target is stored as given: a relative one is resolved from the link's own directory, and
  // it need not exist.
  std::filesystem::create_symlink(target, path(relative));
}

void TempTree::git_init(std::string_view relative) const {
  const std::string command = "git init -q '" + path(relative).string() + "'";
  // The shell returns git's exit status, so a missing or failing git stops the test here.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  // The old directory is already saved; if this throws, nothing has changed.
  std::filesystem::current_path(dir);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
  // A variable that was not set leaves previous_ empty, which tells the destructor to unset it.
  // One set to an empty string is restored as such.
  if (const char* previous = std::getenv(name_.c_str())) previous_ = previous;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedStandardInput::ScopedStandardInput(std::string_view content) : saved_(::dup(STDIN_FILENO)) {
  // A temporary file rather than a pipe, so that any amount of content fits without a writer.
  std::FILE* file = std::tmpfile();
  // The duplicated descriptor shares the file offset, so the content must be flushed and the
  // offset put back to 0, or reading would begin at the end.
  if (file == nullptr || std::fwrite(content.data(), 1, content.size(), file) != content.size() ||
      std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot prepare standard input");
  }
  ::dup2(::fileno(file), STDIN_FILENO);
  // Descriptor 0 still refers to the unnamed file, so it lives on until standard input is
  // restored.
  std::fclose(file);
}

ScopedStandardInput::~ScopedStandardInput() {
  ::dup2(saved_, STDIN_FILENO);
  ::close(saved_);
}

}  // namespace quorvel::testing

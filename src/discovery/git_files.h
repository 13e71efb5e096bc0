#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// The info/exclude file of the repository whose working tree is `root` (the directory
// holding the `.git` entry). A `.git` file (worktrees, submodules) points to the real
// git directory, and a worktree's excludes live in the common directory it names.
std::filesystem::path repository_exclude_path(const std::filesystem::path& root);

// The value of core.excludesFile in git configuration text, if set.
std::optional<std::string> excludes_file_setting(std::string_view config);

// The user's global git excludes file: core.excludesFile from the user's git
// configuration (~ expanded), else git/ignore under $XDG_CONFIG_HOME or ~/.config.
// Empty when neither HOME nor XDG_CONFIG_HOME says where to look.
std::optional<std::filesystem::path> global_git_excludes_path();

}  // namespace quorvel

/*
 * Finds the two git exclude files kept apart from a project's own ignore files: one belonging to a
 * repository, one to the user. The repository's is found by following pointer files from `.git`.
 * The user's is found by parsing git configuration text, where a later setting replaces an earlier
 * one. Nothing here checks that a returned path exists, and a pointer or configuration file that
 * cannot be read is treated as absent, so no error reaches the caller.
 */
#include "discovery/git_files.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

// The content of a one-line pointer file such as `.git` ("gitdir: PATH") or `commondir`.
std::optional<std::string> read_pointer(const std::filesystem::path& path) {
  // A failed read and a blank file both give nullopt, which `repository_exclude_path` takes as "no
  // pointer here" and keeps the path it already has.
  const Result<std::string> text = read_regular_file(path);
  if (!text) return std::nullopt;
  const std::string_view value = trim(*text);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// A git configuration value: quotes removed, escapes resolved, a trailing comment dropped.
std::string config_value(std::string_view raw) {
  // For example, `"a # b" ; c` yields `a # b`: the `#` is inside quotes and is kept, while the `;`
  // outside them ends the value.
  std::string value;
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < raw.size()) {
      // Consuming the escaped character here keeps `\"` from toggling `quoted`.
      const char next = raw[++i];
      value += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else if (!quoted && (c == '#' || c == ';')) {
      break;
    } else {
      value += c;
    }
  }
  return std::string(trim(value));
}

// A variable set to the empty string counts as unset, so an empty XDG_CONFIG_HOME falls back to
// `.config` under HOME.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::filesystem::path repository_exclude_path(const std::filesystem::path& root) {
  std::filesystem::path git_dir = root / ".git";
  if (const std::optional<std::string> pointer = read_pointer(git_dir);
      pointer && pointer->starts_with("gitdir:")) {
    // Appending an absolute path replaces `root`, so absolute and relative pointers both resolve
    // correctly; 7 is the length of "gitdir:".
    git_dir = root / std::string(trim(std::string_view(*pointer).substr(7)));
    if (const std::optional<std::string> common = read_pointer(git_dir / "commondir")) {
      // With `commondir` holding `../..`, `.git/worktrees/w` becomes `.git/worktrees/w/../..`,
      // which leads back to `.git`.
      git_dir = git_dir / *common;
    }
  }
  return git_dir / "info" / "exclude";
}

std::optional<std::string> excludes_file_setting(std::string_view config) {
  std::optional<std::string> setting;
  std::string section;
  while (!config.empty()) {
    const std::size_t end = std::min(config.find('\n'), config.size());
    std::string_view line = trim(config.substr(0, end));
    // On a last line without a newline `end` is already the size, so the clamp keeps
    // `remove_prefix` within bounds.
    config.remove_prefix(std::min(end + 1, config.size()));
    if (line.starts_with('[')) {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      std::string_view name = line.substr(1, close - 1);
      // A subsection ("[remote \"origin\"]") is not the core section.
      section = ascii_lower(name.substr(0, std::min(name.find_first_of(" \t\""), name.size())));
      // The dot makes `[core "x"]` into `core.`, which no longer equals `core` below.
      if (name.find_first_of(" \t\"") != std::string_view::npos) section += ".";
      // A setting may follow its header on the same line, so the remainder is parsed too.
      line = trim(line.substr(close + 1));
    }
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (section == "core" && ascii_lower(trim(line.substr(0, equals))) == "excludesfile") {
      setting = config_value(line.substr(equals + 1));
    }
  }
  return setting;
}

std::optional<std::filesystem::path> global_git_excludes_path() {
  const std::optional<std::string> home = environment("HOME");
  std::optional<std::filesystem::path> config_home;
  if (const std::optional<std::string> xdg = environment("XDG_CONFIG_HOME")) {
    config_home = *xdg;
  } else if (home) {
    config_home = std::filesystem::path(*home) / ".config";
  }

  // Git reads the XDG file first and ~/.gitconfig after it; the last setting wins.
  std::optional<std::string> setting;
  std::vector<std::filesystem::path> configs;
  if (config_home) configs.push_back(*config_home / "git" / "config");
  if (home) configs.push_back(std::filesystem::path(*home) / ".gitconfig");
  for (const std::filesystem::path& config : configs) {
    const Result<std::string> text = read_regular_file(config);
    if (!text) continue;
    if (std::optional<std::string> value = excludes_file_setting(*text)) setting = std::move(value);
  }

  if (setting && !setting->empty()) {
    if (setting->starts_with("~/")) {
      // Without HOME the setting cannot be resolved, and the default location is not tried in its
      // place.
      if (!home) return std::nullopt;
      // Both characters of `~/` are dropped, since appending a path that starts with "/" would
      // discard the home directory.
      return std::filesystem::path(*home) / setting->substr(2);
    }
    return std::filesystem::path(*setting);
  }
  if (config_home) return *config_home / "git" / "ignore";
  return std::nullopt;
}

}  // namespace quorvel

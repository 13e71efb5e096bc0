/*
 * Chooses a guide topic and renders its embedded text under a header saying why it was chosen. An
 * explicit topic is used as given; otherwise directories are searched from the current one upward
 * for signs of configuration, and the first sign found selects triage. Project files that are
 * unreadable, malformed or not UTF-8 count as showing no configuration, so a broken file never
 * keeps the guide from being printed.
 */
#include "docs/guide.h"

#include "base/file_system.h"
#include "config/toml.h"
#include "quorvel_docs.h"
#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  Result<std::string> text = read_regular_file(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

bool has_quorvel_table(const std::filesystem::path& pyproject) {
  const std::optional<std::string> text = read_utf8_file(pyproject);
  if (!text) return false;
  try {
    const toml::table document = toml::parse(*text);
    // Indexing a missing key gives an empty node, so an absent `tool` table needs no check of its
    // own.
    return document["tool"]["quorvel"].is_table();
  } catch (const toml::parse_error&) {
    return false;
  }
}

bool has_hook_line(const std::filesystem::path& config) {
  const std::optional<std::string> text = read_utf8_file(config);
  if (!text) return false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // On a last line without a newline `end` is npos, and `substr` then takes all that is left.
    if (names_the_hook(rest.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

std::string_view topic_name(GuideTopic topic) {
  switch (topic) {
    case GuideTopic::Setup:
      return "setup";
    case GuideTopic::Triage:
      return "triage";
    case GuideTopic::Tune:
      return "tune";
  }
  return "";
}

std::string_view topic_text(GuideTopic topic) {
  switch (topic) {
    case GuideTopic::Setup:
      return embedded::setup_md();
    case GuideTopic::Triage:
      return embedded::triage_md();
    case GuideTopic::Tune:
      return embedded::tune_md();
  }
  // Reached only by a value outside the enumerators; a new topic needs a case both here and in
  // `topic_name`.
  return "";
}

std::string header(const GuideChoice& choice) {
  const std::string topic(topic_name(choice.topic));
  switch (choice.reason) {
    case GuideReason::Explicit:
      return "# quorvel guide: " + topic;
    case GuideReason::ConfigurationFile:
      return "# quorvel guide: configured via quorvel.toml -> " + topic;
    case GuideReason::PyprojectTable:
      return "# quorvel guide: configured via pyproject.toml [tool.quorvel] -> " + topic;
    case GuideReason::Hook:
      return "# quorvel guide: configured via .pre-commit-config.yaml -> " + topic;
    case GuideReason::NothingFound:
      return "# quorvel guide: not configured here -> " + topic;
  }
  return "";
}

}  // namespace

bool names_the_hook(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  // The comment is cut before any search, so a commented-out hook does not count.
  line = line.substr(0, line.find('#'));
  if (line.find("brenot/quorvel") != std::string_view::npos) return true;
  // For example, `  - id: "quorvel"` is trimmed, loses its dash, then `id:`, then its quotes, and
  // leaves `quorvel`.
  std::string_view item = trim(line);
  while (item.starts_with("- ")) item.remove_prefix(2);
  if (!item.starts_with("id:")) return false;
  std::string_view id = trim(item.substr(3));
  const std::size_t first = id.find_first_not_of("'\"");
  // An id that is empty or only quotes stops here, so `find_last_not_of` below is sure to find a
  // character.
  if (first == std::string_view::npos) return false;
  id = id.substr(first, id.find_last_not_of("'\"") - first + 1);
  // The hyphen is required in the longer form: `quorvel-x` matches, `quorvelx` does not.
  return id == "quorvel" || id.starts_with("quorvel-");
}

GuideChoice choose_guide_topic(const std::filesystem::path& start) {
  GuideChoice choice{GuideTopic::Setup, GuideReason::NothingFound};
  // Within one directory the order of the tests sets the reported reason: quorvel.toml wins over
  // pyproject.toml, and that over the hook. The result says whether this directory settled the
  // choice, while `choice` itself carries the reason out of the search.
  const auto set_up = [&](const std::filesystem::path& dir) {
    if (quorvel::is_regular_file(dir / "quorvel.toml")) {
      choice = {GuideTopic::Triage, GuideReason::ConfigurationFile};
    } else if (has_quorvel_table(dir / "pyproject.toml")) {
      choice = {GuideTopic::Triage, GuideReason::PyprojectTable};
    } else if (has_hook_line(dir / ".pre-commit-config.yaml")) {
      choice = {GuideTopic::Triage, GuideReason::Hook};
    }
    return choice.topic == GuideTopic::Triage;
  };
  // The repository's top is as far as a project's own files can be.
  const auto repository_top = [](const std::filesystem::path& dir) {
    // `.git` is tested for mere existence because in worktrees and submodules it is a file, not a
    // directory.
    return exists_without_following(dir / ".git");
  };
  find_upward(start, repository_top, set_up);
  return choice;
}

std::string render_guide(std::optional<GuideTopic> topic) {
  GuideChoice choice{GuideTopic::Setup, GuideReason::Explicit};
  if (topic) {
    choice.topic = *topic;
  } else {
    std::error_code error;
    // The overload taking an error code does not throw when the current directory is unavailable,
    // for instance deleted; the search then starts from the relative path ".".
    std::filesystem::path start = std::filesystem::current_path(error);
    if (error) start = ".";
    choice = choose_guide_topic(start);
  }
  return header(choice) + "\n\n" + std::string(topic_text(choice.topic));
}

}  // namespace quorvel

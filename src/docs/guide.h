#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

enum class GuideTopic { Setup, Triage, Tune };

// Why a topic was chosen.
enum class GuideReason { Explicit, ConfigurationFile, PyprojectTable, Hook, NothingFound };

struct GuideChoice {
  GuideTopic topic;
  GuideReason reason;
};

// Picks `triage` when quorvel is configured in `start` or a directory above it, up to the
// repository root, and `setup` otherwise.
GuideChoice choose_guide_topic(const std::filesystem::path& start);

// Whether a line of .pre-commit-config.yaml names the quorvel hook.
bool names_the_hook(std::string_view line);

// The header line, an empty line and the topic's text. Without a topic, the choice is made
// from the current directory.
std::string render_guide(std::optional<GuideTopic> topic);

}  // namespace quorvel

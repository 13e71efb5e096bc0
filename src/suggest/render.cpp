#include "suggest/render.h"

#include "file_system.h"

namespace quorvel::suggest {

Home configuration_home(const Config& config, const std::filesystem::path& start) {
  if (!config.file.empty()) {
    return Home{config.file, config.file.filename() == "quorvel.toml", true};
  }
  for (std::filesystem::path dir = start;; dir = dir.parent_path()) {
    if (quorvel::is_regular_file(dir / "pyproject.toml"))
      return Home{dir / "pyproject.toml", false, true};
    if (!dir.has_relative_path()) break;
  }
  return Home{start / "pyproject.toml", false, false};
}

std::string toml_string(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string count_of(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

void render_list(std::string& out, std::string_view key, const std::vector<Entry>& entries) {
  out += std::string(key) + " = [\n";
  for (const Entry& entry : entries) {
    out += entry.commented ? "    # " : "    ";
    out += toml_string(entry.value) + ",  # " + entry.evidence + "\n";
  }
  out += "]\n";
}

void render_value(std::string& out, const Entry& entry) {
  out += (entry.commented ? "# " : "") + entry.value + "  # " + entry.evidence + "\n";
}

}  // namespace quorvel::suggest

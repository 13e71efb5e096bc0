#include "suggest/pytest_config.h"

#include <fnmatch.h>

#include <array>
#include <sstream>

#include "base/file_system.h"
#include "config/toml.h"
#include "discovery/glob.h"
#include "discovery/path_order.h"
#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel::suggest {
namespace {

// The folders pytest never enters when `norecursedirs` is not set.
constexpr std::array<std::string_view, 9> kDefaultNoRecurseDirs = {
    "*.egg", ".*", "_darcs", "build", "CVS", "dist", "node_modules", "venv", "{arch}",
};

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> found;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) {
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') &&
        word.back() == word.front()) {
      word = word.substr(1, word.size() - 2);
    }
    found.push_back(std::move(word));
  }
  return found;
}

// The settings that decide the collection, as a file states them.
struct RawSettings {
  std::optional<PytestSetting> testpaths;
  std::optional<PytestSetting> norecursedirs;
  std::optional<PytestSetting> addopts;
};

// Keeps the setting `key` if it is one of the three, with the evidence "`key = values` in
// FILE:LINE".
void keep(RawSettings& settings, std::string_view key, std::vector<std::string> values,
          const std::string& file, std::size_t line) {
  std::string shown;
  for (const std::string& value : values) shown += (shown.empty() ? "" : " ") + value;
  std::string evidence =
      "`" + std::string(key) + " = " + shown + "` in " + file + ":" + std::to_string(line);
  PytestSetting setting{std::move(values), std::move(evidence)};
  if (key == "testpaths") settings.testpaths = std::move(setting);
  if (key == "norecursedirs") settings.norecursedirs = std::move(setting);
  if (key == "addopts") settings.addopts = std::move(setting);
}

// The settings of `section` in an INI file, or none when it has no such section.
std::optional<RawSettings> ini_settings(std::string_view text, std::string_view section,
                                        const std::string& name) {
  std::optional<RawSettings> settings;
  bool inside = false;
  std::string key;
  std::string value;
  std::size_t key_line = 0;
  const auto flush = [&] {
    if (inside && !key.empty()) keep(*settings, key, words(value), name, key_line);
    key.clear();
    value.clear();
  };
  std::size_t number = 0;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    const std::string_view content = trimmed(line);
    if (content.empty() || content.front() == '#' || content.front() == ';') continue;
    if (line.front() == ' ' || line.front() == '\t') {
      if (!key.empty()) value += "\n" + std::string(content);
      continue;
    }
    flush();
    if (content.front() == '[' && content.back() == ']') {
      inside = content.substr(1, content.size() - 2) == section;
      if (inside && !settings) settings.emplace();
      continue;
    }
    const std::size_t separator = content.find_first_of("=:");
    if (!inside || separator == std::string_view::npos) continue;
    key = std::string(trimmed(content.substr(0, separator)));
    value = std::string(trimmed(content.substr(separator + 1)));
    key_line = number;
  }
  flush();
  return settings;
}

// The settings of [tool.pytest.ini_options] in a pyproject.toml, or none without the table.
std::optional<RawSettings> pyproject_settings(std::string_view text, const std::string& name) {
  toml::table document;
  try {
    document = toml::parse(text, name);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
  const toml::table* options = document["tool"]["pytest"]["ini_options"].as_table();
  if (options == nullptr) return std::nullopt;
  RawSettings settings;
  for (const std::string_view key : {"testpaths", "norecursedirs", "addopts"}) {
    const toml::node* node = options->get(key);
    if (node == nullptr) continue;
    std::vector<std::string> values;
    if (const auto* single = node->as_string()) {
      values = words(single->get());
    } else if (const auto* array = node->as_array()) {
      for (const toml::node& element : *array) {
        if (const auto* item = element.as_string()) {
          const std::vector<std::string> split = words(item->get());
          values.insert(values.end(), split.begin(), split.end());
        }
      }
    }
    keep(settings, key, std::move(values), name, node->source().begin.line);
  }
  return settings;
}

// The settings of the configuration file pytest would take in `dir`, if there is one.
std::optional<RawSettings> settings_in(const std::filesystem::path& dir) {
  const std::array<std::pair<std::string_view, std::string_view>, 5> candidates = {{
      {"pytest.ini", "pytest"},
      {".pytest.ini", "pytest"},
      {"pyproject.toml", ""},
      {"tox.ini", "pytest"},
      {"setup.cfg", "tool:pytest"},
  }};
  for (const auto& [name, section] : candidates) {
    const std::filesystem::path file = dir / name;
    if (!quorvel::is_regular_file(file)) continue;
    Result<std::string> text = read_regular_file(file);
    if (!text || !is_valid_utf8(*text)) continue;
    std::optional<RawSettings> settings = section.empty()
                                              ? pyproject_settings(*text, std::string(name))
                                              : ini_settings(*text, section, std::string(name));
    // A pytest.ini counts even without a [pytest] section.
    if (!settings && name.ends_with("pytest.ini")) settings.emplace();
    if (settings) return settings;
  }
  return std::nullopt;
}

bool fnmatches(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

PytestCollection collection_of(const std::filesystem::path& dir, RawSettings settings) {
  PytestCollection collection{.root = dir,
                              .testpaths = std::move(settings.testpaths),
                              .norecursedirs = std::move(settings.norecursedirs),
                              .ignore = std::nullopt};
  if (settings.addopts) {
    PytestSetting ignore{{}, settings.addopts->evidence};
    const std::vector<std::string>& options = settings.addopts->values;
    for (std::size_t i = 0; i < options.size(); ++i) {
      for (const std::string_view option : {"--ignore", "--ignore-glob"}) {
        const std::string& word = options[i];
        const std::string prefix = std::string(option) + "=";
        if (word.starts_with(prefix)) {
          ignore.values.push_back(std::string(option) + " " + word.substr(prefix.size()));
        } else if (word == option && i + 1 < options.size()) {
          ignore.values.push_back(std::string(option) + " " + options[++i]);
        }
      }
    }
    if (!ignore.values.empty()) collection.ignore = std::move(ignore);
  }
  return collection;
}

}  // namespace

std::optional<PytestCollection> read_pytest_collection(const std::filesystem::path& start,
                                                       const std::filesystem::path& top) {
  std::optional<RawSettings> settings;
  const std::optional<std::filesystem::path> dir = find_upward(
      start, [&](const std::filesystem::path& dir) { return paths_equal(dir, top); },
      [&](const std::filesystem::path& dir) { return (settings = settings_in(dir)).has_value(); });
  if (!dir) return std::nullopt;
  return collection_of(*dir, std::move(*settings));
}

std::optional<Uncollected> uncollected(const PytestCollection& collection,
                                       const std::filesystem::path& relative) {
  std::vector<std::string> parts;
  for (const std::filesystem::path& part : relative) parts.push_back(part.string());
  if (parts.empty()) return std::nullopt;
  const std::string path = relative.generic_string();

  if (collection.ignore) {
    for (const std::string& entry : collection.ignore->values) {
      const std::size_t space = entry.find(' ');
      const std::string value = without_trailing_slashes(entry.substr(space + 1));
      const bool glob = entry.starts_with("--ignore-glob");
      if (glob ? fnmatches(value, path) : (path == value || path.starts_with(value + "/"))) {
        return Uncollected{glob ? value : glob_literal(value) + (path == value ? "" : "/**"),
                           collection.ignore->evidence};
      }
    }
  }

  std::vector<std::string> skipped;
  std::string evidence = "`norecursedirs` left at pytest's defaults";
  if (collection.norecursedirs) {
    skipped = collection.norecursedirs->values;
    evidence = collection.norecursedirs->evidence;
  } else {
    skipped.assign(kDefaultNoRecurseDirs.begin(), kDefaultNoRecurseDirs.end());
  }
  std::string folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    folder += (i > 0 ? "/" : "") + glob_literal(parts[i]);
    for (const std::string& pattern : skipped) {
      if (fnmatches(pattern, parts[i])) return Uncollected{folder + "/**", evidence};
    }
  }

  if (collection.testpaths && !collection.testpaths->values.empty()) {
    for (const std::string& testpath : collection.testpaths->values) {
      const std::string value = without_trailing_slashes(testpath);
      if (value == "." || path == value || path.starts_with(value + "/") ||
          fnmatches(value, path) || fnmatches(value + "/*", path)) {
        return std::nullopt;
      }
    }
    return Uncollected{parts.size() > 1 ? glob_literal(parts.front()) + "/**" : glob_literal(path),
                       collection.testpaths->evidence};
  }
  return std::nullopt;
}

}  // namespace quorvel::suggest

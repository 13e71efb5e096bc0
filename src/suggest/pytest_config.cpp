/*
 * Finds the pytest configuration that applies to a folder and tells which of its settings, if any,
 * keeps a file out of the collection. `read_pytest_collection` climbs from folder to folder, and
 * `settings_in` tries the known file names in each; the INI and TOML readers both hand their
 * values to `keep`, which records them with their evidence. `collection_of` then expands the
 * `testpaths` globs against the disk and picks the ignore options out of `addopts`. `uncollected`
 * works on that result alone, comparing "/"-separated paths relative to the configuration's folder
 * without touching the disk again.
 */
#include "suggest/pytest_config.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <set>
#include <sstream>

#include "base/file_system.h"
#include "config/toml.h"
#include "discovery/path_order.h"
#include "text/glob.h"
#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel::suggest {
namespace {

// The folders pytest never enters when `norecursedirs` is not set.
constexpr std::array<std::string_view, 9> kDefaultNoRecurseDirs = {
    "*.egg", ".*", "_darcs", "build", "CVS", "dist", "node_modules", "venv", "{arch}",
};

// The "\r" is stripped too, so that a file with CRLF line ends gives the same keys and values as
// one with LF.
std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// Splits at whitespace, line breaks included, so a value continued over several lines comes out as
// one list.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> found;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) {
    // Without the length check a lone quote would pass as its own closing quote and turn into an
    // empty word.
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
  // At most one of these tests can hold, so `setting` is moved from once at most. When a key comes
  // twice, the later value replaces the earlier one.
  if (key == "testpaths") settings.testpaths = std::move(setting);
  if (key == "norecursedirs") settings.norecursedirs = std::move(setting);
  if (key == "addopts") settings.addopts = std::move(setting);
}

// The settings of `section` in an INI file, or none when it has no such section.
std::optional<RawSettings> ini_settings(std::string_view text, std::string_view section,
                                        const std::string& name) {
  // Stays empty until the section's header is met, so that a section without keys can be told from
  // a missing one; `settings_in` goes on to the next file only for the latter.
  std::optional<RawSettings> settings;
  bool inside = false;
  std::string key;
  std::string value;
  std::size_t key_line = 0;
  // A value may go on over indented lines, so a key is kept only once the next unindented line or
  // the end of the text shows it is complete. This has to run before a header changes `inside`,
  // which must still tell the section the key was read in.
  const auto flush = [&] {
    if (inside && !key.empty()) keep(*settings, key, words(value), name, key_line);
    key.clear();
    value.clear();
  };
  std::size_t number = 0;
  // The last line needs no line break: `end` is then the text's size, and `start` passes it to end
  // the loop. A text that ends in a line break gives one more, empty line, which is skipped.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    const std::string_view content = trimmed(line);
    // Blank and comment lines do not end a continued value. This test also makes sure `line` is
    // not empty before its first character is read below.
    if (content.empty() || content.front() == '#' || content.front() == ';') continue;
    // Any indented line belongs to the value above it, even one that looks like a header or a `key
    // = value`. With no key open, it is dropped.
    if (line.front() == ' ' || line.front() == '\t') {
      if (!key.empty()) value += "\n" + std::string(content);
      continue;
    }
    flush();
    if (content.front() == '[' && content.back() == ']') {
      inside = content.substr(1, content.size() - 2) == section;
      // A section that is opened a second time adds to the settings already found instead of
      // starting afresh.
      if (inside && !settings) settings.emplace();
      continue;
    }
    // Only the first separator splits the line, so `addopts = --ignore=build` gives the key
    // `addopts` and the value `--ignore=build`.
    const std::size_t separator = content.find_first_of("=:");
    if (!inside || separator == std::string_view::npos) continue;
    key = std::string(trimmed(content.substr(0, separator)));
    value = std::string(trimmed(content.substr(separator + 1)));
    key_line = number;
  }
  // No further line follows the last key, so it is kept here.
  flush();
  return settings;
}

// Keeps the settings of a pyproject.toml table that pytest reads them from.
void keep_table(RawSettings& settings, const toml::table& table, const std::string& name) {
  for (const std::string_view key : {"testpaths", "norecursedirs", "addopts"}) {
    const toml::node* node = table.get(key);
    if (node == nullptr) continue;
    std::vector<std::string> values;
    // Array elements are split into words like a plain string, so `["--ignore build"]` gives the
    // same two words as `"--ignore build"`. Elements that are not strings are passed over.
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
}

// The settings of a pyproject.toml: those of [tool.pytest] itself, where pytest 9 reads them,
// or else of [tool.pytest.ini_options]; none without either table.
Result<std::optional<RawSettings>> pyproject_settings(std::string_view text,
                                                      const std::string& name) {
  toml::table document;
  // toml++ reports a syntax error by throwing. It becomes an error result here, and `settings_in`
  // adds the file's path to it.
  try {
    document = toml::parse(text, name);
  } catch (const toml::parse_error& error) {
    return fail(std::string(error.description()));
  }
  // Null both when a table is missing on the way and when `pytest` is not a table.
  const toml::table* pytest = document["tool"]["pytest"].as_table();
  if (pytest == nullptr) return std::optional<RawSettings>();
  RawSettings settings;
  // One key other than `ini_options` is enough to make the table native, and `ini_options` is then
  // not read at all. The two tables are never merged.
  const bool native = std::ranges::any_of(
      *pytest, [](const auto& entry) { return entry.first.str() != "ini_options"; });
  if (native) {
    keep_table(settings, *pytest, name);
  } else if (const toml::table* options = (*pytest)["ini_options"].as_table()) {
    keep_table(settings, *options, name);
  } else {
    return std::optional<RawSettings>();
  }
  return std::optional<RawSettings>(std::move(settings));
}

// The settings of the configuration file pytest would take in `dir`, if there is one; an
// error when that file cannot be read.
Result<std::optional<RawSettings>> settings_in(const std::filesystem::path& dir) {
  // The order is the precedence: the first file that yields settings is taken alone, and the later
  // ones are not opened. An empty section name marks the file that is read as TOML.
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
    // A file that is there but cannot be read ends the search with an error, so that no file
    // further down the list is taken in its place.
    if (!text) return with_context("reading " + file.string(), std::move(text.error()));
    if (!is_valid_utf8(*text)) {
      return fail("reading " + file.string() + ": stream did not contain valid UTF-8");
    }
    Result<std::optional<RawSettings>> settings =
        section.empty()
            ? pyproject_settings(*text, std::string(name))
            : std::optional<RawSettings>(ini_settings(*text, section, std::string(name)));
    if (!settings) return with_context("parsing " + file.string(), std::move(settings.error()));
    // A pytest.ini counts even without a [pytest] section.
    if (!*settings && name.ends_with("pytest.ini")) settings->emplace();
    // A file without the section, such as a tox.ini that has no [pytest], does not count, and the
    // next name is tried.
    if (*settings) return settings;
  }
  return std::optional<RawSettings>();
}

// A path that is only "/" keeps its slash.
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

bool fnmatches(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?[") != text.npos; }

// The paths below `root` that a `testpaths` entry names, as pytest finds them: the entry
// itself when it is there, or what its glob matches ("**" any depth of folders), each
// normalised and relative to `root`.
std::vector<std::string> expand_testpath(const std::filesystem::path& root,
                                         std::string_view entry) {
  std::filesystem::path pattern = std::filesystem::path(entry).lexically_normal();
  if (pattern.is_absolute()) pattern = pattern.lexically_relative(root);
  // An entry that leads out of `root` names nothing below it. The test for an empty path must come
  // first, since an empty path has no first part to look at.
  if (pattern.empty() || *pattern.begin() == "..") return {};
  std::vector<std::filesystem::path> reached = {""};
  for (const std::filesystem::path& part : pattern) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    std::vector<std::filesystem::path> next;
    for (const std::filesystem::path& at : reached) {
      if (!has_wildcard(name)) {
        if (real_file_system().status(root / at / name, Links::Follow)) next.push_back(at / name);
        continue;
      }
      // "**" also stands for no folder at all; its folders are reached one level at a time.
      std::vector<std::filesystem::path> stack = {at};
      // Only "**" adds to the stack. For any other wildcard just `at` is listed, so the part
      // matches names at a single level.
      while (!stack.empty()) {
        const std::filesystem::path dir = std::move(stack.back());
        stack.pop_back();
        if (name == "**") next.push_back(dir);
        const SystemResult<std::vector<ListedEntry>> children =
            real_file_system().list_directory(root / dir);
        // What cannot be listed, such as a plain file matched by the part before, has nothing
        // below it and is no error.
        if (!children) continue;
        for (const ListedEntry& child : *children) {
          // As in a shell glob, a wildcard matches a hidden name only when the pattern itself
          // starts with a dot; "**" therefore does not enter hidden folders.
          if (child.name.starts_with('.') && !name.starts_with('.')) continue;
          const std::filesystem::path below = dir / child.name;
          if (name == "**") {
            // The kind is the entry's own: a link to a folder is not walked into.
            if (child.kind == FileKind::Directory) stack.push_back(below);
          } else if (fnmatches(name, child.name)) {
            next.push_back(below);
          }
        }
      }
    }
    reached = std::move(next);
  }
  std::vector<std::string> paths;
  // The root itself comes out as ".", which `uncollected` takes to hold every file.
  for (const std::filesystem::path& path : reached) {
    const std::string shown = path.lexically_normal().generic_string();
    paths.push_back(shown.empty() ? "." : without_trailing_slashes(shown));
  }
  return paths;
}

PytestCollection collection_of(const std::filesystem::path& dir, RawSettings settings) {
  PytestCollection collection{.root = dir,
                              .testpaths = std::move(settings.testpaths),
                              .collected_paths = {},
                              .norecursedirs = std::move(settings.norecursedirs),
                              .ignore = std::nullopt};
  // Several entries can name the same path, so a set removes duplicates and puts the paths in a
  // fixed order.
  if (collection.testpaths) {
    std::set<std::string> paths;
    for (const std::string& entry : collection.testpaths->values) {
      for (std::string& path : expand_testpath(dir, entry)) paths.insert(std::move(path));
    }
    collection.collected_paths.assign(paths.begin(), paths.end());
  }
  if (settings.addopts) {
    PytestSetting ignore{{}, settings.addopts->evidence};
    const std::vector<std::string>& options = settings.addopts->values;
    for (std::size_t i = 0; i < options.size(); ++i) {
      for (const std::string_view option : {"--ignore", "--ignore-glob"}) {
        const std::string& word = options[i];
        // The "=" is part of the prefix, so that `--ignore-glob=x` is not taken for `--ignore`.
        // Both `--ignore=build` and `--ignore build` are stored as "--ignore build", the form
        // `uncollected` splits again.
        const std::string prefix = std::string(option) + "=";
        if (word.starts_with(prefix)) {
          ignore.values.push_back(std::string(option) + " " + word.substr(prefix.size()));
        } else if (word == option && i + 1 < options.size()) {
          ignore.values.push_back(std::string(option) + " " + options[++i]);
        }
      }
    }
    // `ignore` stays unset when `addopts` has no such option.
    if (!ignore.values.empty()) collection.ignore = std::move(ignore);
  }
  return collection;
}

}  // namespace

Result<std::optional<PytestCollection>> read_pytest_collection(const std::filesystem::path& start,
                                                               const std::filesystem::path& top) {
  Result<std::optional<RawSettings>> settings = std::optional<RawSettings>();
  // The last callback leaves what it read in `settings` and ends the climb at the first folder
  // with settings or an error. Afterwards `settings` therefore belongs to the folder found.
  const std::optional<std::filesystem::path> dir = find_upward(
      start, [&](const std::filesystem::path& dir) { return paths_equal(dir, top); },
      [&](const std::filesystem::path& dir) {
        settings = settings_in(dir);
        return !settings || settings->has_value();
      });
  // An error also ends the climb at a folder, so it must be ruled out before `dir` is used.
  if (!settings) return std::unexpected(std::move(settings.error()));
  if (!dir) return std::optional<PytestCollection>();
  return std::optional<PytestCollection>(collection_of(*dir, std::move(**settings)));
}

bool holds_pytest_configuration(const std::filesystem::path& dir) {
  const Result<std::optional<RawSettings>> settings = settings_in(dir);
  return !settings || settings->has_value();
}

// Tries the ignore options first, then `norecursedirs`, then `testpaths`, and answers with the
// first that leaves the file out.
std::optional<Uncollected> uncollected(const PytestCollection& collection,
                                       const std::filesystem::path& relative) {
  std::vector<std::string> parts;
  for (const std::filesystem::path& part : relative) parts.push_back(part.string());
  if (parts.empty()) return std::nullopt;
  const std::string path = relative.generic_string();

  if (collection.ignore) {
    for (const std::string& entry : collection.ignore->values) {
      // The entry is the option, one space and the value, as `collection_of` stores it.
      const std::size_t space = entry.find(' ');
      const std::string value = without_trailing_slashes(entry.substr(space + 1));
      const bool glob = entry.starts_with("--ignore-glob");
      // The added "/" keeps `--ignore=build` from also covering "builder/a.py".
      if (glob ? fnmatches(value, path) : (path == value || path.starts_with(value + "/"))) {
        return Uncollected{glob ? value : glob_literal(value) + (path == value ? "" : "/**"),
                           collection.ignore->evidence};
      }
    }
  }

  std::vector<std::string> skipped;
  std::string evidence = "`norecursedirs` left at pytest's defaults";
  // A setting without values still replaces the defaults, and then no folder is skipped by name.
  if (collection.norecursedirs) {
    skipped = collection.norecursedirs->values;
    evidence = collection.norecursedirs->evidence;
  } else {
    skipped.assign(kDefaultNoRecurseDirs.begin(), kDefaultNoRecurseDirs.end());
  }
  // A pattern with a "/" is matched against the folder's whole path, as pytest does, and
  // one without against its name.
  std::string folder;
  std::string raw_folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    folder += (i > 0 ? "/" : "") + glob_literal(parts[i]);
    raw_folder += (i > 0 ? "/" : "") + parts[i];
    const std::string absolute = (collection.root / raw_folder).generic_string();
    for (const std::string& pattern : skipped) {
      const bool matched = pattern.find('/') == std::string::npos
                               ? fnmatches(pattern, parts[i])
                               : fnmatches("*/" + without_trailing_slashes(pattern), absolute);
      if (matched) return Uncollected{folder + "/**", evidence};
    }
  }

  if (!collection.testpaths || collection.collected_paths.empty()) return std::nullopt;
  // Whether `inner` is `outer` or lies below it. The "/" keeps "tests2" from counting as inside
  // "tests".
  const auto within = [](const std::string& inner, const std::string& outer) {
    return outer == "." || inner == outer || inner.starts_with(outer + "/");
  };
  if (std::ranges::any_of(collection.collected_paths,
                          [&](const std::string& named) { return within(path, named); })) {
    return std::nullopt;
  }
  // The shallowest folder of the file that holds nothing `testpaths` names, else the file.
  std::string raw;
  std::string glob;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    raw += (i > 0 ? "/" : "") + parts[i];
    glob += (i > 0 ? "/" : "") + glob_literal(parts[i]);
    const bool holds_named = std::ranges::any_of(
        collection.collected_paths, [&](const std::string& named) { return within(named, raw); });
    if (!holds_named) {
      return Uncollected{i + 1 < parts.size() ? glob + "/**" : glob,
                         collection.testpaths->evidence};
    }
  }
  return std::nullopt;
}

}  // namespace quorvel::suggest

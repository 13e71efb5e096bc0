/*
 * Finds where the names that tests call are defined, without parsing more of the project than it
 * must. project_modules() chooses the candidate paths, and ModuleIndex keeps them in a fixed order
 * so that a position in that list stands for a module. A cheap text scan, run once and cached,
 * maps each name to such positions; a lookup then parses just the modules it points to. A module
 * that cannot be read or is not valid UTF-8 contributes no definitions, and no error is reported
 * for it.
 */
#include "suggest/module_index.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "base/file_system.h"
#include "discovery/directory_walk.h"
#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel::suggest {
namespace {

// Paths are compared as text in sets and by prefix, so `a/../b/t.py` and `b/t.py` must come out
// the same. Symbolic links are not resolved, and if the absolute path cannot be had the given one
// is normalized instead.
std::filesystem::path normal(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

// Whether the directory holds what marks the top of a project, above which no conftest.py
// of it lies.
bool is_project_top(const std::filesystem::path& dir) {
  for (const char* marker : {".git", "pyproject.toml", "setup.py", "setup.cfg", "tox.ini"}) {
    if (real_file_system().status(dir / marker, Links::Follow)) return true;
  }
  // The file system's root has no relative part, so a climb through parent directories ends there
  // even when no marker is found.
  return !dir.has_relative_path();
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The names a module's text defines with `def` or `class`, found without parsing it.
std::vector<std::string> defined_names(std::string_view text) {
  std::vector<std::string> names;
  for (const std::string_view keyword : {std::string_view("def "), std::string_view("class ")}) {
    for (std::size_t at = text.find(keyword); at != std::string_view::npos;
         at = text.find(keyword, at + 1)) {
      // The keyword must start the text or follow a blank or newline: `async def f` matches,
      // `undef f` does not.
      if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\t' && text[at - 1] != '\n') continue;
      std::size_t end = at + keyword.size();
      while (end < text.size() && is_name_char(text[end])) ++end;
      const std::string_view name = text.substr(at + keyword.size(), end - at - keyword.size());
      // Only classes named like assertions count as definitions of helpers.
      if (!name.empty() && (keyword == "def " || has_helper_shape(name))) names.emplace_back(name);
    }
  }
  return names;
}

// Whether a module, by its path below its root, is there for the tests: a directory or file
// with a word beginning with "test" ("tests", "_testing", "test_utils") or named "conftest".
bool is_test_support(std::string_view relative) {
  const std::string lowered = ascii_lower(relative);
  std::size_t word = 0;
  // Runs one step past the end so that the last word is tested too. `src/my_testing/util.py`
  // matches at `testing`, while `latest/util.py` does not, since a word must begin with "test".
  for (std::size_t at = 0; at <= lowered.size(); ++at) {
    if (at < lowered.size() && lowered[at] != '/' && lowered[at] != '_' && lowered[at] != '.') {
      continue;
    }
    const std::string_view text = std::string_view(lowered).substr(word, at - word);
    if (text.starts_with("test") || text == "conftest") return true;
    word = at + 1;
  }
  return false;
}

}  // namespace

std::vector<ProjectModule> project_modules(const std::filesystem::path& project_root,
                                           const std::vector<FileEvidence>& files) {
  std::set<std::filesystem::path> linted;
  std::set<std::filesystem::path> directories;
  for (const FileEvidence& file : files) {
    const std::filesystem::path path = normal(file.path);
    linted.insert(path);
    directories.insert(path.parent_path());
  }
  std::set<std::filesystem::path> roots{normal(project_root)};
  std::map<std::filesystem::path, bool> modules;  // path: whether it is there for the tests
  std::set<std::filesystem::path> seen;
  for (const std::filesystem::path& dir : directories) {
    // Ends as the topmost directory of an unbroken chain of `__init__.py` files: for
    // `/p/src/pkg/sub` with one in `pkg` and `sub` but not in `src`, it is `/p/src/pkg`. It stays
    // empty when the file's own directory has none.
    std::filesystem::path package;
    for (std::filesystem::path at = dir;
         quorvel::is_regular_file(at / "__init__.py") && at.has_relative_path();
         at = at.parent_path()) {
      package = at;
    }
    if (!package.empty()) roots.insert(package);
    // `seen` is shared by all the climbs, so one stops where an earlier one passed: the
    // directories above were handled then. The conftest.py check precedes the break because the
    // project's top directory may hold one itself.
    for (std::filesystem::path at = dir; seen.insert(at).second; at = at.parent_path()) {
      if (quorvel::is_regular_file(at / "conftest.py")) modules[at / "conftest.py"] = true;
      if (is_project_top(at)) break;
    }
  }
  std::vector<std::filesystem::path> walked;
  for (const std::filesystem::path& root : roots) {
    const bool nested = std::ranges::any_of(roots, [&](const std::filesystem::path& other) {
      // The trailing slash keeps `/a/b` from counting as above `/a/bc`. Dropping nested roots
      // avoids walking a tree twice and makes the relative paths start at the outermost root.
      const std::string above = other.string();
      return other != root && root.string().starts_with(above.ends_with('/') ? above : above + "/");
    });
    if (!nested && quorvel::is_directory(root)) walked.push_back(root);
  }
  for (const std::filesystem::path& root : walked) {
    Result<std::vector<std::string>> found = walk_files(root);
    if (!found) continue;
    for (const std::string& relative : *found) {
      // emplace() leaves an existing entry alone, so a conftest.py found by climbing stays marked
      // as test support.
      if (relative.ends_with(".py")) modules.emplace(root / relative, is_test_support(relative));
    }
  }
  std::vector<ProjectModule> result;
  for (const auto& [module, test_support] : modules) {
    if (!linted.contains(module)) result.push_back({module, test_support});
  }
  return result;
}

// The configuration is held by reference and must outlive the index.
ModuleIndex::ModuleIndex(std::vector<ProjectModule> modules, const Config& config)
    : modules_(std::move(modules)), config_(config) {}

const std::unordered_map<std::string, std::vector<std::size_t>>& ModuleIndex::defining() const {
  if (defining_) return *defining_;
  std::vector<std::vector<std::string>> names(modules_.size());
  // Each task writes only its own slot of `names`, so no lock is needed; the shared map is filled
  // afterwards, in module order.
  tbb::parallel_for(std::size_t{0}, modules_.size(), [&](std::size_t i) {
    Result<std::string> text = read_regular_file(modules_[i].path);
    if (text && is_valid_utf8(*text)) names[i] = defined_names(*text);
  });
  auto& defining = defining_.emplace();
  for (std::size_t i = 0; i < modules_.size(); ++i) {
    for (std::string& name : names[i]) {
      std::vector<std::size_t>& where = defining[std::move(name)];
      // Positions arrive in ascending order, so comparing with the last one is enough to drop
      // repeats: module 3 defining `check` twice is listed once.
      if (where.empty() || where.back() != i) where.push_back(i);
    }
  }
  return defining;
}

std::vector<Definition> ModuleIndex::definitions(const NameSet& names) const {
  // A set, so that a module defining several of the names is parsed once and the results follow
  // module order, whatever order the parallel tasks finish in.
  std::set<std::size_t> chosen;
  for (const std::string& name : names) {
    if (const auto found = defining().find(name); found != defining().end()) {
      chosen.insert(found->second.begin(), found->second.end());
    }
  }
  const std::vector<std::size_t> files(chosen.begin(), chosen.end());
  std::vector<std::vector<Definition>> per_file(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    const ProjectModule& module = modules_[files[i]];
    Result<std::string> text = read_regular_file(module.path);
    if (!text || !is_valid_utf8(*text)) return;
    per_file[i] = with_syntax_tree(std::move(*text), [&](const Result<SyntaxTree>& tree) {
      if (!tree) return std::vector<Definition>{};
      return collect_definitions(*tree, module.path, config_, &names);
    });
    // Outside test support, a definition without a helper's name is kept but stripped of its
    // assertion and its calls. It still counts as a definition of that name, and its `builds_text`
    // stays usable for the literal settings.
    if (module.test_support) return;
    for (Definition& definition : per_file[i]) {
      if (!has_helper_shape(definition.name)) {
        definition.asserts = false;
        definition.callees.clear();
      }
    }
  });
  std::vector<Definition> all;
  for (std::vector<Definition>& found : per_file) {
    std::ranges::move(found, std::back_inserter(all));
  }
  return all;
}

}  // namespace quorvel::suggest

#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config.h"
#include "suggest/evidence.h"

// The project's Python modules, searched for the definitions of names the tests call.
namespace quorvel::suggest {

// The Python modules a test's helpers may come from: every module below the project root and
// below the top package of each linted file, and the conftest.py files above the linted
// files; the linted files themselves left out.
std::vector<std::filesystem::path> project_modules(const std::filesystem::path& project_root,
                                                   const std::vector<FileEvidence>& files);

// Where the names of the modules are defined. The modules are read for their names on the
// first lookup, and only the modules that define a name looked up are parsed.
class ModuleIndex {
 public:
  ModuleIndex(std::vector<std::filesystem::path> modules, const Config& config);

  // The definitions of `names` in the modules.
  std::vector<Definition> definitions(const NameSet& names) const;

 private:
  const std::unordered_map<std::string, std::vector<std::size_t>>& defining() const;

  std::vector<std::filesystem::path> modules_;
  const Config& config_;
  mutable std::optional<std::unordered_map<std::string, std::vector<std::size_t>>> defining_;
};

}  // namespace quorvel::suggest

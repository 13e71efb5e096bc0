#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "rules/finding.h"

namespace quorvel {

class SyntaxTree;

// The rule codes a directive covers: every code, or the listed ones.
struct Scope {
  bool all = false;
  std::set<std::string, std::less<>> codes;  // upper case; unused when `all`

  // Whether the scope covers `code`, compared without regard to ASCII case.
  bool holds(std::string_view code) const;
  // Widens the scope by `other`: every code absorbs a list, two lists unite.
  void add(const Scope& other);
};

// A run of consecutive lines that share one line scope.
struct LineRun {
  std::uint32_t last = 0;  // inclusive
  Scope scope;
};

// The suppression directives of one file.
struct Suppressions {
  std::optional<Scope> file;  // from `ignore-file` directives; none when absent
  // From `ignore` directives, keyed by the first line of each run. Runs never overlap;
  // as read they are one line long, and spreading joins those inside a bracket span.
  std::map<std::uint32_t, LineRun> lines;
};

// The directives written in `text`, with every line scope on its own line.
Suppressions scan_directives(std::string_view text);

// Extends the line scopes over the bracketed constructs of `tree` that span several
// lines, so that a directive on any of their lines covers all of them.
void spread_over_spans(Suppressions& suppressions, const SyntaxTree& tree);

// Whether the file scope covers rule `code`.
bool covers_file(const Suppressions& suppressions, std::string_view code);

// Whether a finding of rule `code` on `line` is suppressed.
bool covers(const Suppressions& suppressions, std::uint32_t line, std::string_view code);

// Leaves out of `findings`, the findings of the file `path`, those of the rules that the
// configuration's `per_file_ignores` name for a glob matching the file's path relative to the
// configuration's folder.
void apply_per_file_ignores(const std::filesystem::path& path, const Config& config,
                            std::vector<Finding>& findings);

}  // namespace quorvel

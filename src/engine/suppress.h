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

// One suppression directive as written.
struct Directive {
  std::uint32_t line = 0;
  std::uint32_t column = 0;  // 1-based, in bytes, of its "#"
  bool whole_file = false;   // `ignore-file`
  Scope scope;
  bool has_reason = false;  // text follows the directive
};

// The suppression directives of one file.
struct Suppressions {
  std::optional<Scope> file;  // from `ignore-file` directives; none when absent
  // From `ignore` directives, keyed by the first line of each run. Runs never overlap;
  // as read they are one line long, and spreading joins those inside a bracket span.
  std::map<std::uint32_t, LineRun> lines;
  std::vector<Directive> directives = {};  // in file order
};

// The checks of the directives themselves, reported when a run asks for them: their codes lie
// outside the rules'.
struct DirectiveCheck {
  std::string_view code;
  std::string_view name;
};
inline constexpr DirectiveCheck kUnusedDirective{"QV900", "unused-directive"};
inline constexpr DirectiveCheck kUnknownDirectiveCode{"QV901", "unknown-directive-code"};
inline constexpr DirectiveCheck kDirectiveWithoutReason{"QV902", "directive-without-reason"};

// The name findings of `code` are reported under: its rule's, its directive check's, or
// "unknown".
std::string_view finding_name(std::string_view code);

// The directives written in the text of `tree`, with every line scope on its own line. A
// line's directive is read at its first "#", wherever that stands; when none is read there,
// at the first later "#" of the line's comment that starts one, so that a directive can
// follow another tool's pragma (`# type: ignore[misc]  # quorvel: ignore[QV005]`). A "#"
// inside a string literal is never such a later one.
Suppressions scan_directives(const SyntaxTree& tree);

// A run of lines, both inclusive and 1-based.
struct LineSpan {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// The bracketed constructs of `tree` that span several lines, in document order, those
// sharing a line joined: a line directive on any line of one covers all of its lines.
std::vector<LineSpan> bracket_spans(const SyntaxTree& tree);

// Extends the line scopes over the bracketed constructs of `tree` that span several
// lines, so that a directive on any of their lines covers all of them.
void spread_over_spans(Suppressions& suppressions, const SyntaxTree& tree);

// Whether the file scope covers rule `code`.
bool covers_file(const Suppressions& suppressions, std::string_view code);

// Whether a finding of rule `code` on `line` is suppressed.
bool covers(const Suppressions& suppressions, std::uint32_t line, std::string_view code);

// Removes from `findings` those the directives cover. With `config.report_directives`, adds a
// finding at each directive that covers none of them (when every rule it names ran), for each
// code it names that no rule has, and for each directive without a reason.
void apply_suppressions(const Suppressions& suppressions, const std::filesystem::path& path,
                        const Config& config, std::vector<Finding>& findings);

// Leaves out of `findings`, the findings of the file `path`, those of the rules that the
// configuration's `per_file_ignores` name for a glob matching the file's path relative to the
// configuration's folder.
void apply_per_file_ignores(const std::filesystem::path& path, const Config& config,
                            std::vector<Finding>& findings);

}  // namespace quorvel

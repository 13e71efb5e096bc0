#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "rules/finding.h"

namespace quorvel {

// An inclusive range of 1-based line numbers.
struct LineRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// The lines of one file that a manifest selects.
struct LineSelection {
  bool whole_file = false;
  std::vector<LineRange> ranges;  // sorted by start, never overlapping or touching
};

// A parsed changed-lines manifest: the selected lines of each named file.
struct ChangedLines {
  // The files in the order the manifest first names them, as normalised paths.
  std::vector<std::filesystem::path> files;
  // Keyed by the normalised path's text.
  std::unordered_map<std::string, LineSelection> selections;

  bool empty() const { return files.empty(); }
};

// Reads and parses the manifest named by `source`: standard input for "-", otherwise
// the file of that name. Nothing of a manifest with an error is returned.
Result<ChangedLines> parse_manifest(const std::string& source);

// Parses manifest text: "PATH" or "PATH:START-END,..." per line; blank lines and lines
// starting with "#" are skipped.
Result<ChangedLines> parse_manifest_text(std::string_view text);

// The files the manifest names, for the run's targets.
const std::vector<std::filesystem::path>& manifest_files(const ChangedLines& manifest);

// Whether the changed-lines filter keeps `finding`: files the manifest does not name are
// kept whole.
bool keeps(const ChangedLines& manifest, const Finding& finding);

}  // namespace quorvel

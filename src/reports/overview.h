#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/lint.h"
#include "rules/finding.h"

namespace quorvel {

// One file that has findings.
struct OverviewFile {
  std::filesystem::path path;     // as the scan holds it, not shortened
  std::vector<Finding> findings;  // in scan order: by line, then column
  std::size_t finding_count = 0;
};

// The findings of a scan grouped by file.
struct OverviewReport {
  std::vector<OverviewFile> files;                 // most findings first, ties in path order
  std::vector<std::filesystem::path> clean_files;  // in the scan's file order
  std::size_t files_scanned = 0;
  std::size_t files_with_findings = 0;
  std::size_t total_findings = 0;
};

OverviewReport build_overview(const ScanResult& scan);

// The header, one aligned block per file, the count of clean files and, when anything
// was found, the closing hint. `colour` wraps each severity marker in an ANSI colour.
std::string format_overview_text(const OverviewReport& report, bool colour);

// The summary, the files with their findings and the clean files as one JSON object.
std::string format_overview_json(const OverviewReport& report);

// Whether the overview text is coloured: only when NO_COLOR is unset (null) or empty and
// standard output is a terminal.
bool colour_wanted(const char* no_color, bool stdout_is_terminal);

}  // namespace quorvel

#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "engine/lint.h"
#include "rules/registry.h"

namespace quorvel {

// Aggregate counts of one scan.
struct ScanStats {
  std::size_t files_scanned = 0;
  std::size_t files_with_findings = 0;
  std::size_t clean_files = 0;  // never below 0
  std::size_t total_findings = 0;
  // Findings per code, ordered by the codes' bytes; every registry code is present.
  std::map<std::string, std::size_t> breakdown;
};

ScanStats compute_stats(const ScanResult& scan, RuleRegistry registry);

// The "Scan statistics:" text with the per-rule breakdown.
std::string format_stats_text(const ScanStats& stats);

// The counts and the breakdown as one JSON object.
std::string format_stats_json(const ScanStats& stats);

}  // namespace quorvel

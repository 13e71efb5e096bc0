/*
 * Counts a scan's findings by rule and by file, and prints the totals as aligned text or JSON.
 * `compute_stats` gathers every number once, and the formatters read them without counting again.
 */
#include "reports/stats.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "discovery/path_order.h"
#include "engine/suppress.h"
#include "text/json_layout.h"

namespace quorvel {
namespace {

// Two spaces, `label` padded with spaces to `width`, two spaces, `value`.
void append_row(std::string& text, std::string_view label, std::size_t width, std::size_t value) {
  text += "  ";
  text += label;
  text.append(width - std::min(width, label.size()), ' ');
  text += "  ";
  text += std::to_string(value);
  text += '\n';
}

}  // namespace

ScanStats compute_stats(const ScanResult& scan, RuleRegistry registry) {
  ScanStats stats;
  // Seeding with zeros makes rules without findings show up in the breakdown.
  for (const Rule* rule : registry) stats.breakdown.emplace(rule->code(), 0);
  std::unordered_set<std::filesystem::path, PathHash, PathEqual> paths;
  for (const Finding& finding : scan.findings) {
    // A code missing from the registry gets its own entry starting at 0, so the breakdown adds up
    // to the total.
    ++stats.breakdown[std::string(finding.code)];
    // The set drops repeats: three findings in one file and one in another count as two files.
    paths.insert(finding.path);
  }
  stats.files_scanned = scan.files_scanned;
  stats.files_with_findings = paths.size();
  // Guards the unsigned subtraction: 10 scanned and 3 with findings give 7, but 2 scanned and 3
  // with findings give 0 instead of wrapping.
  stats.clean_files = stats.files_scanned > paths.size() ? stats.files_scanned - paths.size() : 0;
  stats.total_findings = scan.findings.size();
  return stats;
}

std::string format_stats_text(const ScanStats& stats) {
  std::string text = "Scan statistics:\n";
  // 20 is the length of "Files with findings:", the longest label; a longer one would push its
  // value out of the column.
  append_row(text, "Files scanned:", 20, stats.files_scanned);
  append_row(text, "Files with findings:", 20, stats.files_with_findings);
  append_row(text, "Clean files:", 20, stats.clean_files);
  append_row(text, "Total findings:", 20, stats.total_findings);
  text += "\nBreakdown by rule:\n";

  // Labels are built before any is written, because the widest one sets the padding for all rows.
  std::vector<std::pair<std::string, std::size_t>> rows;
  std::size_t width = 0;
  for (const auto& [code, count] : stats.breakdown) {
    std::string label = code + ' ' + std::string(finding_name(code)) + ':';
    width = std::max(width, label.size());
    rows.emplace_back(std::move(label), count);
  }
  for (const auto& [label, count] : rows) append_row(text, label, width, count);
  return text;
}

std::string format_stats_json(const ScanStats& stats) {
  // An explicit object prints as `{}` when there is nothing to break down.
  JsonDocument breakdown = JsonDocument::object();
  for (const auto& [code, count] : stats.breakdown) breakdown[code] = count;
  JsonDocument document = JsonDocument::object();
  document["files_scanned"] = stats.files_scanned;
  document["files_with_findings"] = stats.files_with_findings;
  document["clean_files"] = stats.clean_files;
  document["total_findings"] = stats.total_findings;
  document["breakdown"] = std::move(breakdown);
  return pretty_json(document);
}

}  // namespace quorvel

/*
 * Checks that compute_stats reduces a ScanResult to file counts, finding counts and a per-code
 * breakdown, and that the two formatters print those numbers as aligned text and as JSON with an
 * exact layout. Most scan results are built in place from finding(), with a path, a code, a line
 * and a column. Expected breakdowns start from registry_zeros(), because a scan given the registry
 * reports its codes even when nothing was found.
 */
#include "reports/stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rules/registry.h"
#include "support/findings.h"

namespace quorvel {
namespace {

using testing::finding;

// Baseline for an expected breakdown; a test then overwrites or adds the codes it has findings
// for.
std::map<std::string, std::size_t> registry_zeros() {
  std::map<std::string, std::size_t> zeros;
  for (const Rule* rule : rule_registry()) zeros.emplace(rule->code(), 0);
  return zeros;
}

TEST(ComputeStats, CleanScanListsEveryRegistryCodeWithZero) {
  const ScanResult scan{.findings = {}, .files = {"a.py", "b.py", "c.py"}, .files_scanned = 3};
  const ScanStats stats = compute_stats(scan, rule_registry());
  EXPECT_EQ(stats.files_scanned, 3u);
  EXPECT_EQ(stats.files_with_findings, 0u);
  EXPECT_EQ(stats.clean_files, 3u);
  EXPECT_EQ(stats.total_findings, 0u);
  EXPECT_EQ(stats.breakdown, registry_zeros());
}

TEST(ComputeStats, CountsPerCodeAndDistinctFiles) {
  // The paths are spelled in different ways on purpose: `t/./test_a.py` and `t//test_b.py` must
  // fold into `t/test_a.py` and `t/test_b.py`. Four findings then sit in 2 distinct files, leaving
  // 4 - 2 = 2 clean ones.
  const ScanResult scan{
      .findings = {finding("t/test_a.py", "QV007", 1, 1), finding("t/./test_a.py", "QV007", 5, 1),
                   finding("t//test_b.py", "QV999", 2, 1), finding("t/test_b.py", "QV007", 3, 1)},
      .files = {},
      .files_scanned = 4};
  const ScanStats stats = compute_stats(scan, rule_registry());
  EXPECT_EQ(stats.files_with_findings, 2u);
  EXPECT_EQ(stats.clean_files, 2u);
  EXPECT_EQ(stats.total_findings, 4u);
  std::map<std::string, std::size_t> expected = registry_zeros();
  expected["QV007"] = 3;
  expected["QV999"] = 1;
  EXPECT_EQ(stats.breakdown, expected);
}

TEST(ComputeStats, CleanFilesNeverGoBelowZero) {
  // Two files have findings but one was scanned; in unsigned arithmetic 1 - 2 would wrap to a huge
  // number, so the result must stop at 0.
  const ScanResult scan{
      .findings = {finding("a.py", "QV007", 1, 1), finding("b.py", "QV007", 1, 1)},
      .files = {},
      .files_scanned = 1};
  EXPECT_EQ(compute_stats(scan, rule_registry()).clean_files, 0u);
}

TEST(FormatStatsText, AlignsValuesAndLabels) {
  // Values start two spaces after the longest label of their block. `QV007 empty-test:` has 17
  // characters and `QV999 unknown:` 14, so the latter is followed by 3 + 2 = 5 spaces.
  const ScanStats stats{.files_scanned = 12,
                        .files_with_findings = 2,
                        .clean_files = 10,
                        .total_findings = 1234,
                        .breakdown = {{"QV999", 1}, {"QV007", 1233}, {"XX1", 0}}};
  EXPECT_EQ(format_stats_text(stats),
            "Scan statistics:\n"
            "  Files scanned:        12\n"
            "  Files with findings:  2\n"
            "  Clean files:          10\n"
            "  Total findings:       1234\n"
            "\n"
            "Breakdown by rule:\n"
            "  QV007 empty-test:  1233\n"
            "  QV999 unknown:     1\n"
            "  XX1 unknown:       0\n");
}

TEST(FormatStatsText, RegistryCountsShareOneColumn) {
  const std::string text = format_stats_text(compute_stats(ScanResult{}, rule_registry()));
  EXPECT_TRUE(text.starts_with("Scan statistics:\n  Files scanned:        0\n")) << text;
  constexpr std::string_view kHeading = "Breakdown by rule:\n";
  const std::size_t heading = text.find(kHeading);
  ASSERT_NE(heading, std::string::npos);

  std::size_t longest = 0;
  for (const Rule* rule : rule_registry()) {
    longest = std::max(longest, rule->code().size() + 1 + rule->name().size() + 1);
  }
  std::string rows;
  // Rows follow registry order while the breakdown map is ordered by code, so this match also
  // needs the registry sorted by code.
  for (const Rule* rule : rule_registry()) {
    std::string label = std::string(rule->code()) + ' ' + std::string(rule->name()) + ':';
    label.resize(longest, ' ');
    rows += "  " + label + "  0\n";
  }
  EXPECT_EQ(text.substr(heading + kHeading.size()), rows);
}

TEST(FormatStatsJson, KeysInOrderAndBreakdownByCodeBytes) {
  // The byte 0xC3 must sort after `Z` (0x5A), as unsigned bytes do; compared as signed characters
  // it would come first.
  const ScanResult scan{.findings = {finding("b.py", "QV\xC3\xA9", 1, 1),
                                     finding("a.py", "QVZ", 1, 1), finding("a.py", "QV007", 1, 1)},
                        .files = {},
                        .files_scanned = 2};
  // With no rules passed, the breakdown holds just the codes found, without zero entries.
  const ScanStats stats = compute_stats(scan, {});
  EXPECT_EQ(format_stats_json(stats),
            "{\n"
            "  \"files_scanned\": 2,\n"
            "  \"files_with_findings\": 2,\n"
            "  \"clean_files\": 0,\n"
            "  \"total_findings\": 3,\n"
            "  \"breakdown\": {\n"
            "    \"QV007\": 1,\n"
            "    \"QVZ\": 1,\n"
            "    \"QV\xC3\xA9\": 1\n"
            "  }\n"
            "}\n");
}

TEST(FormatStatsJson, EmptyBreakdownIsAnEmptyObject) {
  EXPECT_EQ(format_stats_json(ScanStats{}),
            "{\n"
            "  \"files_scanned\": 0,\n"
            "  \"files_with_findings\": 0,\n"
            "  \"clean_files\": 0,\n"
            "  \"total_findings\": 0,\n"
            "  \"breakdown\": {}\n"
            "}\n");
}

}  // namespace
}  // namespace quorvel

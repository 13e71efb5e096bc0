#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "filters/baseline.h"
#include "filters/changed_lines.h"
#include "rules/finding.h"

// The stage after the scan: what a run leaves out of the findings it reports.
namespace quorvel {

// Leaves out of `findings` (in report order) those the baseline, when given, absorbs, then
// keeps those the manifest, when given, keeps. The baseline comes first, so that what a file's
// count absorbs does not depend on which of its lines a change touched; where a test gained a
// finding, the one on a changed line is the one left to report. `linted` lists the files of
// the scan. Returns what the baseline did, when one was given.
std::optional<BaselineTally> filter_findings(std::vector<Finding>& findings,
                                             std::span<const std::filesystem::path> linted,
                                             const ChangedLines* manifest,
                                             const Baseline* baseline);

// `filter_findings` for files linted under different configurations, each with its own
// baseline: `groups` gives the group of each of `linted`, `baselines` the baseline of each
// group (null for none). The tally adds up those of the groups with a baseline.
std::optional<BaselineTally> filter_findings_by_group(std::vector<Finding>& findings,
                                                      std::span<const std::filesystem::path> linted,
                                                      std::span<const std::size_t> groups,
                                                      const ChangedLines* manifest,
                                                      std::span<const Baseline* const> baselines);

}  // namespace quorvel

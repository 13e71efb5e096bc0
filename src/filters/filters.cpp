/*
 * Removes findings that a baseline absorbs and then those outside the changed lines, for one
 * baseline or for several groups of files. The grouped form splits findings and files by group,
 * runs the single form on each, and puts the survivors back into one sorted list.
 */
#include "filters/filters.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>

#include "engine/lint.h"

namespace quorvel {

std::optional<BaselineTally> filter_findings(std::vector<Finding>& findings,
                                             std::span<const std::filesystem::path> linted,
                                             const ChangedLines* manifest,
                                             const Baseline* baseline) {
  std::optional<BaselineTally> tally;
  if (baseline) {
    // Dereferences `manifest` only when called, and is handed on only when there is one; otherwise
    // an empty function is passed.
    const auto changed = [&](const Finding& finding) { return keeps(*manifest, finding); };
    tally = apply_baseline(*baseline, findings, linted,
                           manifest ? std::function<bool(const Finding&)>(changed) : nullptr);
  }
  if (manifest) {
    std::erase_if(findings, [&](const Finding& finding) { return !keeps(*manifest, finding); });
  }
  return tally;
}

std::optional<BaselineTally> filter_findings_by_group(std::vector<Finding>& findings,
                                                      std::span<const std::filesystem::path> linted,
                                                      std::span<const std::size_t> groups,
                                                      const ChangedLines* manifest,
                                                      std::span<const Baseline* const> baselines) {
  // `groups` runs parallel to `linted`, and each of its values must be an index into `baselines`.
  std::map<std::filesystem::path, std::size_t> group_of;
  for (std::size_t i = 0; i < linted.size(); ++i) group_of.emplace(linted[i], groups[i]);
  std::vector<std::vector<Finding>> grouped(baselines.size());
  std::vector<std::vector<std::filesystem::path>> files(baselines.size());
  for (std::size_t i = 0; i < linted.size(); ++i) files[groups[i]].push_back(linted[i]);
  // `at` throws for a finding whose path is not in `linted`, so every finding must come from a
  // linted file.
  for (Finding& finding : findings)
    grouped[group_of.at(finding.path)].push_back(std::move(finding));
  // The elements have been moved from; the vector is refilled group by group below.
  findings.clear();
  std::optional<BaselineTally> tally;
  for (std::size_t group = 0; group < baselines.size(); ++group) {
    // A group without a baseline still goes through here, because the manifest applies to it as
    // well.
    const std::optional<BaselineTally> of_group =
        filter_findings(grouped[group], files[group], manifest, baselines[group]);
    if (of_group) {
      // Created at the first group with a baseline, so an empty result means no group had one,
      // which differs from a tally of zeros.
      if (!tally) tally.emplace();
      tally->absorbed += of_group->absorbed;
      tally->unmatched_entries += of_group->unmatched_entries;
    }
    std::ranges::move(grouped[group], std::back_inserter(findings));
  }
  // Each group keeps report order; equal positions lie in one file, and so in one group.
  std::ranges::stable_sort(findings, finding_less);
  return tally;
}

}  // namespace quorvel

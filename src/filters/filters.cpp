#include "filters/filters.h"

#include <functional>

namespace quorvel {

std::optional<BaselineTally> filter_findings(std::vector<Finding>& findings,
                                             std::span<const std::filesystem::path> linted,
                                             const ChangedLines* manifest,
                                             const Baseline* baseline) {
  std::optional<BaselineTally> tally;
  if (baseline) {
    const auto changed = [&](const Finding& finding) { return keeps(*manifest, finding); };
    tally = apply_baseline(*baseline, findings, linted,
                           manifest ? std::function<bool(const Finding&)>(changed) : nullptr);
  }
  if (manifest) {
    std::erase_if(findings, [&](const Finding& finding) { return !keeps(*manifest, finding); });
  }
  return tally;
}

}  // namespace quorvel

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/file_system.h"
#include "base/name_set.h"
#include "filters/baseline.h"
#include "filters/baseline_key.h"
#include "filters/baseline_paths.h"
#include "rules/registry.h"

namespace quorvel {

BaselineTally apply_baseline(const Baseline& baseline, std::vector<Finding>& findings,
                             std::span<const std::filesystem::path> linted,
                             const std::function<bool(const Finding&)>& absorbed_last) {
  // The findings are hashed and the entries run through once, rather than the other way
  // round: a baseline may hold far more entries than a run has findings. Each key lists
  // its findings in report order, the first ones being absorbed first.
  const bool by_test = baseline.version >= 2;
  // What a message is matched by; the rule of the last code is kept, since codes come in runs.
  const Rule* rule = nullptr;
  const auto message_key = [&](std::string_view code, std::string_view message) {
    if (!by_test) return message;
    if (rule == nullptr || rule->code() != code) rule = rule_by_code(code);
    return rule != nullptr ? rule->baseline_key(message) : message;
  };
  PathSpeller speller(baseline.dir);
  std::vector<std::string> spellings;  // one per run of findings with the same path
  spellings.reserve(findings.size());
  std::vector<std::size_t> spelling_of(findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const std::string& spelled = speller.spell(findings[i].path);
    if (spellings.empty() || spellings.back() != spelled) spellings.push_back(spelled);
    spelling_of[i] = spellings.size() - 1;
  }
  struct Pending {
    std::vector<std::size_t> findings;  // indices, in report order
    std::size_t next = 0;               // the first one not yet absorbed
  };
  std::unordered_map<BaselineKey, Pending, BaselineKeyHash> pending;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    const BaselineKey key{spellings[spelling_of[i]], by_test ? std::string_view(finding.test) : "",
                          finding.code, message_key(finding.code, finding.message)};
    pending[key].findings.push_back(i);
  }
  if (absorbed_last) {
    for (auto& [key, waiting] : pending) {
      std::ranges::stable_partition(waiting.findings,
                                    [&](std::size_t i) { return !absorbed_last(findings[i]); });
    }
  }

  // An entry that absorbs nothing is stale when its file was linted or is gone; a file
  // that exists but was not among the targets says nothing about its entries.
  std::unordered_set<std::string> linted_paths;
  for (const std::filesystem::path& file : linted) linted_paths.insert(speller.spell(file));
  std::unordered_map<std::string, bool, NameHash, std::equal_to<>> stale_paths;
  const auto stale = [&](std::string_view path) {
    auto known = stale_paths.find(path);
    if (known == stale_paths.end()) {
      std::string key(path);
      const bool is_stale = linted_paths.contains(key) ||
                            !real_file_system().status(baseline.dir / key, Links::Follow);
      known = stale_paths.emplace(std::move(key), is_stale).first;
    }
    return known->second;
  };

  BaselineTally tally;
  std::vector<bool> absorbed(findings.size(), false);
  std::string respelled;
  for (const BaselineEntry& entry : baseline.entries) {
    std::string_view path = entry.path;
    // Entries written with absolute paths are compared by their spelling relative to the
    // baseline's directory.
    if (path.starts_with('/')) {
      respelled = std::filesystem::path(path).lexically_relative(baseline.dir).generic_string();
      path = respelled;
    }
    std::uint64_t taken = 0;
    if (const auto found = pending.find(BaselineKey{path, by_test ? entry.test : "", entry.code,
                                                    message_key(entry.code, entry.message)});
        found != pending.end()) {
      Pending& left = found->second;
      for (; taken < entry.count && left.next < left.findings.size(); ++taken) {
        absorbed[left.findings[left.next++]] = true;
      }
    }
    tally.absorbed += taken;
    if (taken == 0 && stale(path)) ++tally.unmatched_entries;
  }

  std::size_t kept = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (absorbed[i]) continue;
    if (kept != i) findings[kept] = std::move(findings[i]);
    ++kept;
  }
  findings.resize(kept);
  return tally;
}

std::string baseline_summary(const BaselineTally& tally) {
  std::string line = "Baseline: " + std::to_string(tally.absorbed) + " findings absorbed, " +
                     std::to_string(tally.unmatched_entries) + " entries matched nothing";
  if (tally.unmatched_entries != 0) line += "; `quorvel baseline` writes a fresh one";
  line += ".\n";
  return line;
}

}  // namespace quorvel

/*
 * Collapses findings into counted entries and writes such entries as JSON. Each finding's path is
 * respelled and its texts are put in one shared storage, a hash index over views of those texts
 * finds the entry to count it in, and the entries are then sorted by path and first position. The
 * positions serve only that sort and are not written.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "discovery/path_order.h"
#include "filters/baseline.h"
#include "filters/baseline_key.h"
#include "filters/baseline_paths.h"
#include "filters/baseline_storage.h"
#include "text/escaped_path.h"
#include "text/json_layout.h"
#include "text/utf8.h"

namespace quorvel {

Baseline build_baseline(std::span<const Finding> findings, const std::filesystem::path& base) {
  // An entry with the first position of its findings, by which entries are ordered.
  struct Gathered {
    BaselineEntry entry;
    std::uint32_t line;
    std::uint32_t column;
  };
  auto storage = std::make_shared<BaselineStorage>();
  std::vector<Gathered> gathered;
  std::unordered_map<BaselineKey, std::size_t, BaselineKeyHash> index;
  PathSpeller speller(base);
  std::string_view kept_path;  // the stored spelling of the last finding's path
  std::string_view kept_test;  // the stored name of the last finding's test
  for (const Finding& finding : findings) {
    const std::string& path = speller.spell(finding.path);
    // The speller overwrites its answer on the next call, so the key needs a stored copy. A path
    // that returns after another is stored again, but still finds its entry, since keys compare by
    // content.
    if (path != kept_path) kept_path = storage->keep(path);
    if (finding.test != kept_test) kept_test = storage->keep(finding.test);
    const auto known = index.find(BaselineKey{kept_path, kept_test, finding.code, finding.message});
    if (known != index.end()) {
      Gathered& entry = gathered[known->second];
      ++entry.entry.count;
      // Findings need not arrive by position: one at 9:1 followed by an equal one at 4:7 gives
      // count 2, placed at 4:7.
      if (std::pair(finding.line, finding.column) < std::pair(entry.line, entry.column)) {
        entry.line = finding.line;
        entry.column = finding.column;
      }
      continue;
    }
    // A rule's code is static text; the message is kept with the path.
    const BaselineEntry added{kept_path, finding.code, storage->keep(finding.message), 1,
                              kept_test};
    gathered.push_back(Gathered{added, finding.line, finding.column});
    index.emplace(BaselineKey{added.path, added.test, added.code, added.message},
                  gathered.size() - 1);
  }
  std::ranges::stable_sort(gathered, [](const Gathered& a, const Gathered& b) {
    if (const int c = compare_paths(a.entry.path, b.entry.path); c != 0) return c < 0;
    return std::pair(a.line, a.column) < std::pair(b.line, b.column);
  });
  Baseline baseline;
  baseline.entries.reserve(gathered.size());
  for (const Gathered& entry : gathered) baseline.entries.push_back(entry.entry);
  // The entries view this storage, so it must live as long as they do.
  baseline.storage = std::move(storage);
  return baseline;
}

std::string format_baseline(const Baseline& baseline) {
  JsonDocument entries = JsonDocument::array();
  for (const BaselineEntry& entry : baseline.entries) {
    JsonDocument written{{"path", entry.path}};
    // JSON strings must be UTF-8. The flag tells the reader to turn the escapes back into the
    // path's bytes.
    if (!is_valid_utf8(entry.path)) {
      written["path"] = escaped_path(entry.path);
      written["path_escaped"] = true;
    }
    written["test"] = entry.test;
    written["code"] = entry.code;
    written["message"] = entry.message;
    written["count"] = entry.count;
    entries.push_back(std::move(written));
  }
  return pretty_json(JsonDocument{{"version", kBaselineVersion}, {"entries", std::move(entries)}});
}

}  // namespace quorvel

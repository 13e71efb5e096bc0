#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "rules/finding.h"

namespace quorvel {

// The version of the baseline document that this program writes. It also reads version 1,
// whose entries name no test.
inline constexpr std::int64_t kBaselineVersion = 2;

// The largest baseline file read: 1 GiB, some five million entries.
inline constexpr std::size_t kMaxBaselineSize = std::size_t{1} << 30;

// Known findings of one kind: how many findings of `code` with `message` the test `test` of
// the file at `path` had when the baseline was made. The texts are views: into the
// baseline's `storage` for a baseline built or read here, so that a large one is not copied
// string by string.
struct BaselineEntry {
  std::string_view path;  // relative to the baseline's directory, lexically normal, "/"-separated
  std::string_view code;
  std::string_view message;
  std::uint64_t count = 0;     // at least 1
  std::string_view test = {};  // the finding's `test`; empty outside a test and in version 1

  bool operator==(const BaselineEntry&) const = default;
};

// A set of known findings, and the directory its relative paths are resolved against.
struct Baseline {
  std::vector<BaselineEntry> entries;  // in report order
  std::filesystem::path dir;           // absolute; empty for a baseline only to be written
  std::shared_ptr<const void> storage = nullptr;  // what the entries' texts view
  std::int64_t version = kBaselineVersion;        // of the document read
};

// What applying a baseline did.
struct BaselineTally {
  std::size_t absorbed = 0;  // findings the baseline removed
  // Entries that absorbed nothing although their file was linted or no longer exists.
  std::size_t unmatched_entries = 0;
};

// One entry per (path, test, code, message) of `findings`, counting its findings, with paths
// relative to the directory `base` (absolute), in report order of those paths.
Baseline build_baseline(std::span<const Finding> findings, const std::filesystem::path& base);

// The baseline document: pretty-printed JSON with the format version and the entries.
std::string format_baseline(const Baseline& baseline);

// The entries of a baseline document, paths made lexically normal. Fails on text that is
// not JSON, a version other than 1 and kBaselineVersion, or a document of another shape.
Result<Baseline> parse_baseline_text(std::string_view text);

// The baseline in the file `file`, its paths to be resolved against the file's directory.
// Fails with "{file}: {cause}" when the file cannot be read, is larger than
// kMaxBaselineSize (refused unread) or is not a baseline.
Result<Baseline> read_baseline(const std::filesystem::path& file);

// Removes from `findings` (in report order) each finding whose path, test, code and message
// key (the rule's `baseline_key`) the baseline still has a count for, using up one count per
// finding; a version 1 baseline matches path, code and whole message. Paths of findings are
// resolved against the current directory, those of the baseline against its `dir`.
// `linted` lists the files of the scan, for telling stale entries from unscanned ones. Of
// the findings an entry can absorb, those `absorbed_last` holds for come after the others.
BaselineTally apply_baseline(const Baseline& baseline, std::vector<Finding>& findings,
                             std::span<const std::filesystem::path> linted,
                             const std::function<bool(const Finding&)>& absorbed_last = {});

// The report line that says what the baseline absorbed, with its newline.
std::string baseline_summary(const BaselineTally& tally);

}  // namespace quorvel

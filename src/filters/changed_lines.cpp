/*
 * Turns a manifest of changed lines into a lookup table and answers whether a finding falls on a
 * selected line. Text is split into lines, each line becomes a path with a selection, and
 * selections for the same path are merged. Only once every line is read are the ranges sorted and
 * joined, because the lookup runs a binary search that needs them sorted and disjoint. Building
 * the table and querying it normalise paths with the same function, so both spell a file alike.
 */
#include "filters/changed_lines.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "discovery/path_order.h"
#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

// Uses the same context as a failed read in `read_source`, so undecodable text is reported as a
// reading problem, not as a bad manifest line.
std::unexpected<Error> read_error(std::string cause) {
  return std::unexpected(Error{{"reading manifest", std::move(cause)}});
}

Result<std::string> read_source(const std::string& source) {
  // A line's ranges may run long for a file with many changes; only its path is bounded.
  const LineLimit limit{.max_bytes = kMaxListPath, .field_end = ':', .utf8 = true};
  Result<std::string> text =
      source == "-" ? read_standard_input(limit) : read_any_file(source, limit);
  if (!text) return with_context("reading manifest", std::move(text.error()));
  return text;
}

// `path` rebuilt from its components without any "." component: repeated and trailing
// separators go, ".." stays, and an absolute path stays absolute.
std::filesystem::path normalize_manifest_path(const std::filesystem::path& path) {
  std::string normal;
  PathComponents components(path.native());
  while (const std::optional<PathComponent> component = components.next()) {
    if (component->kind == PathComponent::Kind::CurDir) continue;
    // No separator is added after a root that already ends in "/". As an example, "./src//a.py"
    // becomes "src/a.py".
    if (!normal.empty() && normal.back() != '/') normal += '/';
    normal += component->text;
  }
  return normal;
}

// One manifest line: a path and its selection.
struct Entry {
  // Views the manifest text, so the entry must be merged before that text goes away.
  std::string_view path;
  LineSelection selection;
};

// A line number: decimal digits with an optional leading "+", at most 4294967295.
std::optional<std::uint32_t> line_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // `from_chars` takes no "+" itself, so "++5" fails, as does a lone "+". The `stop` check rejects
  // trailing characters, as in "12x", and 4294967296 fails as out of range.
  if (text.empty() || error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

Result<LineRange> parse_range(std::string_view segment) {
  const std::string shown(segment);
  // Splits at the first dash, so "5--7" leaves "-7" as the end, which is not a number. Spaces next
  // to the dash are not trimmed, and "3 -5" is refused.
  const std::size_t dash = segment.find('-');
  if (dash == std::string_view::npos) return fail("range " + shown + " missing '-' separator");
  const std::string_view start_text = segment.substr(0, dash);
  const std::string_view end_text = segment.substr(dash + 1);
  const std::optional<std::uint32_t> start = line_number(start_text);
  if (!start) return fail("range start " + std::string(start_text) + " is not an integer");
  const std::optional<std::uint32_t> end = line_number(end_text);
  if (!end) return fail("range end " + std::string(end_text) + " is not an integer");
  if (*start == 0 || *end == 0)
    return fail("range " + shown + " contains 0 (line numbers are 1-indexed)");
  if (*end < *start) return fail("range " + shown + " has start > end");
  return LineRange{*start, *end};
}

Result<Entry> parse_entry(std::string_view line) {
  // The last ":" separates, so a path may itself hold ":".
  const std::size_t colon = line.rfind(':');
  if (colon == std::string_view::npos)
    return Entry{line, LineSelection{.whole_file = true, .ranges = {}}};
  if (colon + 1 == line.size()) return fail("empty range after ':'");
  if (colon == 0) return fail("empty path");
  Entry entry{line.substr(0, colon), {}};
  std::string_view list = line.substr(colon + 1);
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view segment = trim(list.substr(0, comma));
    // Also catches a trailing comma: after "1-2," the remaining list is empty, and the next pass
    // fails here.
    if (segment.empty()) return fail("empty range segment");
    Result<LineRange> range = parse_range(segment);
    if (!range) return std::unexpected(std::move(range.error()));
    entry.selection.ranges.push_back(*range);
    if (comma == std::string_view::npos) return entry;
    list.remove_prefix(comma + 1);
  }
}

void merge_entry(ChangedLines& manifest, Entry entry) {
  std::filesystem::path path = normalize_manifest_path(std::filesystem::path(entry.path));
  // `try_emplace` leaves its argument unmoved when the key already exists, which is why
  // `entry.selection` can still be read below.
  const auto [known, inserted] =
      manifest.selections.try_emplace(path.native(), std::move(entry.selection));
  if (inserted) {
    manifest.files.push_back(std::move(path));
    return;
  }
  LineSelection& selection = known->second;
  // A whole-file selection wins whichever line comes first, and its ranges stay empty.
  if (selection.whole_file) return;
  if (entry.selection.whole_file) {
    selection = LineSelection{.whole_file = true, .ranges = {}};
    return;
  }
  selection.ranges.insert(selection.ranges.end(), entry.selection.ranges.begin(),
                          entry.selection.ranges.end());
}

// Sorts the ranges and joins those that overlap or touch.
void tidy(std::vector<LineRange>& ranges) {
  std::ranges::sort(ranges, {}, &LineRange::start);
  std::vector<LineRange> joined;
  for (const LineRange& range : ranges) {
    // Widened to 64 bits so that an end of 4294967295 does not wrap to 0. Ranges 3-5 and 6-9 join
    // into 3-9, while 3-5 and 7-9 stay apart.
    if (!joined.empty() && range.start <= std::uint64_t{joined.back().end} + 1) {
      // The earlier range may reach further: 1-10 followed by 2-3 must stay 1-10.
      joined.back().end = std::max(joined.back().end, range.end);
    } else {
      joined.push_back(range);
    }
  }
  ranges = std::move(joined);
}

}  // namespace

Result<ChangedLines> parse_manifest(const std::string& source) {
  Result<std::string> text = read_source(source);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_manifest_text(*text);
}

Result<ChangedLines> parse_manifest_text(std::string_view text) {
  ChangedLines manifest;
  std::size_t number = 0;
  while (!text.empty()) {
    // Blank and comment lines count too, so reported numbers match the source.
    ++number;
    const std::size_t feed = text.find('\n');
    const std::string_view raw = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    // Checked before comments are skipped, so invalid bytes in a comment also fail the manifest.
    if (!is_valid_utf8(raw))
      return read_error("line " + std::to_string(number) + " is not valid UTF-8");
    const std::string_view line = trim(raw);
    if (line.empty() || line.starts_with('#')) continue;
    Result<Entry> entry = parse_entry(line);
    if (!entry)
      return with_context("manifest line " + std::to_string(number), std::move(entry.error()));
    merge_entry(manifest, std::move(*entry));
  }
  // Has to wait for the last line, since a later one may add ranges to a path already seen.
  for (auto& [path, selection] : manifest.selections) tidy(selection.ranges);
  return manifest;
}

const std::vector<std::filesystem::path>& manifest_files(const ChangedLines& manifest) {
  return manifest.files;
}

bool keeps(const ChangedLines& manifest, const Finding& finding) {
  if (manifest.empty()) return true;
  const auto found = manifest.selections.find(normalize_manifest_path(finding.path).native());
  if (found == manifest.selections.end()) return true;
  const LineSelection& selection = found->second;
  if (selection.whole_file) return true;
  // The ranges are sorted and disjoint, so their ends are sorted too: the first range that
  // ends at or after the line is the only one that can hold it.
  const auto range = std::ranges::lower_bound(selection.ranges, finding.line, {}, &LineRange::end);
  return range != selection.ranges.end() && range->start <= finding.line;
}

}  // namespace quorvel

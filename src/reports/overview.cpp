/*
 * Groups a scan's findings by file and renders the groups as terminal text or as JSON.
 * `build_overview` does the grouping, counting and sorting once; the two formatters walk its
 * result unchanged, so they agree on order and totals. The text gives just the number of clean
 * files, while the JSON lists their paths.
 */
#include "reports/overview.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "discovery/path_order.h"
#include "engine/suppress.h"
#include "reports/report.h"
#include "rules/registry.h"
#include "text/json_layout.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

// Red for errors and yellow for the rest, with a reset so that the colour ends at the bullet.
// Without colour both severities get the same bullet.
std::string_view marker(Severity severity, bool colour) {
  if (!colour) return "\u25CF";
  return severity == Severity::Error ? "\x1b[31m\u25CF\x1b[0m" : "\x1b[33m\u25CF\x1b[0m";
}

// Width is counted in bytes. The `min` keeps the unsigned subtraction from wrapping when `value`
// is longer than `width`, in which case no padding is added.
void append_padded(std::string& text, std::string_view value, std::size_t width) {
  text += value;
  text.append(width - std::min(width, value.size()), ' ');
}

void append_file_block(std::string& text, const OverviewFile& file, bool colour) {
  text += '\n';
  text += to_display_text(file.path.native());
  text += "  " + std::to_string(file.finding_count) +
          (file.finding_count == 1 ? " finding\n" : " findings\n");

  std::vector<std::string> locations;
  std::vector<std::string_view> names;
  std::size_t location_width = 0;
  std::size_t name_width = 0;
  // The widths must be known before the first row is written, hence two passes. Locations "7:1"
  // and "120:15" give a width of 6, so the first gets three spaces of padding.
  for (const Finding& finding : file.findings) {
    locations.push_back(std::to_string(finding.line) + ':' + std::to_string(finding.column));
    names.push_back(finding_name(finding.code));
    location_width = std::max(location_width, locations.back().size());
    name_width = std::max(name_width, names.back().size());
  }
  for (std::size_t i = 0; i < file.findings.size(); ++i) {
    const Finding& finding = file.findings[i];
    text += "  ";
    text += marker(finding.severity, colour);
    text += ' ';
    append_padded(text, locations[i], location_width);
    text += "  ";
    text += finding.code;
    text += ' ';
    append_padded(text, names[i], name_width);
    text += "  ";
    text += finding.message;
    text += '\n';
  }
}

}  // namespace

OverviewReport build_overview(const ScanResult& scan) {
  OverviewReport report;
  std::unordered_map<std::filesystem::path, std::size_t, PathHash, PathEqual> group_of;
  for (const Finding& finding : scan.findings) {
    // The map holds positions in `report.files`, not pointers, because `emplace_back` may move the
    // elements. For findings in a, b, a the first two insert 0 and 1; the third finds a's entry
    // and joins group 0, so findings keep their scan order within a file.
    const auto [entry, inserted] = group_of.try_emplace(finding.path, report.files.size());
    if (inserted) report.files.emplace_back().path = finding.path;
    report.files[entry->second].findings.push_back(finding);
  }
  for (const std::filesystem::path& path : scan.files) {
    if (!group_of.contains(path)) report.clean_files.push_back(path);
  }
  // Counts come before the sort, whose comparison reads them. The sort in turn comes after the
  // last use of `group_of`, since it leaves the stored positions stale.
  for (OverviewFile& file : report.files) file.finding_count = file.findings.size();
  std::sort(report.files.begin(), report.files.end(),
            [](const OverviewFile& a, const OverviewFile& b) {
              if (a.finding_count != b.finding_count) return a.finding_count > b.finding_count;
              return path_less(a.path, b.path);
            });
  report.files_scanned = scan.files_scanned;
  report.files_with_findings = report.files.size();
  report.total_findings = scan.findings.size();
  return report;
}

std::string format_overview_text(const OverviewReport& report, bool colour) {
  std::string text = "Overview: " + std::to_string(report.files_scanned) + " files, " +
                     std::to_string(report.total_findings) + " findings in " +
                     std::to_string(report.files_with_findings) + " files\n";
  for (const OverviewFile& file : report.files) append_file_block(text, file, colour);
  if (!report.clean_files.empty()) {
    text += '\n' + std::to_string(report.clean_files.size()) + " clean files not shown.\n";
  }
  if (report.total_findings != 0) footer_hint(text);
  return text;
}

std::string format_overview_json(const OverviewReport& report) {
  // Starting from an explicit array makes an empty report print `[]` rather than `null`.
  JsonDocument files = JsonDocument::array();
  for (const OverviewFile& file : report.files) {
    JsonDocument findings = JsonDocument::array();
    for (const Finding& finding : file.findings) {
      findings.push_back({
          {"code", finding.code},
          {"line", finding.line},
          {"column", finding.column},
          {"severity", severity_text(finding.severity)},
          {"message", finding.message},
      });
    }
    JsonDocument item{{"path", path_as_unicode(file.path.native())}};
    // JSON strings must be Unicode, so a path in any other encoding was written escaped; the flag
    // tells readers that the string is not the literal file name. It is absent for ordinary paths.
    if (!is_valid_utf8(file.path.native())) item["path_escaped"] = true;
    item["finding_count"] = file.finding_count;
    item["findings"] = std::move(findings);
    files.push_back(std::move(item));
  }
  JsonDocument clean_files = JsonDocument::array();
  for (const std::filesystem::path& path : report.clean_files) {
    clean_files.push_back(path_as_unicode(path.native()));
  }
  const JsonDocument document = {
      {"summary",
       {
           {"files_scanned", report.files_scanned},
           {"files_with_findings", report.files_with_findings},
           {"total_findings", report.total_findings},
       }},
      {"files", std::move(files)},
      {"clean_files", std::move(clean_files)},
  };
  return pretty_json(document);
}

bool colour_wanted(const char* no_color, bool stdout_is_terminal) {
  // The null test has to come before the dereference. Any non-empty value turns colour off, even
  // "0".
  return (no_color == nullptr || *no_color == '\0') && stdout_is_terminal;
}

}  // namespace quorvel

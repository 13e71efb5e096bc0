#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "filters/baseline.h"
#include "rules/finding.h"

namespace quorvel {

// A read-only view of a scan for the check reports.
struct Report {
  const std::vector<Finding>& findings;
  std::size_t files_scanned;
  const std::filesystem::path& display_root;
  // What a baseline absorbed, when one was applied; the text report says so.
  const BaselineTally* baseline = nullptr;

  // One `path:line:col: CODE name: message` line per finding, the summary line, the
  // baseline's line when one was applied and, when anything was found, the closing hint.
  std::string render_text() const;

  // The findings as a JSON array of {code, message, file, line, column, severity}; a file
  // name that is not UTF-8 is escaped, with "file_escaped": true after it.
  std::string render_json() const;

  // A SARIF 2.1.0 log with one run: every registry rule, one result per finding.
  std::string render_sarif() const;

  // One GitHub Actions workflow command per finding,
  // `::warning file=PATH,line=L,col=C,title=CODE name::message`, escaped as the runner reads it.
  std::string render_github() const;

  // A GitLab Code Quality report: a JSON array of {description, check_name, fingerprint,
  // severity, location {path, lines {begin}}}, each fingerprint stable while lines move.
  std::string render_gitlab() const;
};

// An output format of `check`: the name `--format` takes and the renderer that writes it.
struct ReportFormat {
  std::string_view name;
  std::string (Report::*render)() const;
};

// Every output format of `check`, in the order its help lists them; the first is the default.
inline constexpr ReportFormat kReportFormats[] = {
    {"text", &Report::render_text},     {"json", &Report::render_json},
    {"sarif", &Report::render_sarif},   {"github", &Report::render_github},
    {"gitlab", &Report::render_gitlab},
};

// "warning" or "error".
std::string_view severity_text(Severity severity);

// `path` shortened against the display root: the part below the root, or the file name
// when the path is the root itself; unchanged when the root is empty or not a prefix.
std::filesystem::path display_path(const std::filesystem::path& path,
                                   const std::filesystem::path& root);

// A path as a JSON document holds it: as it is when it is UTF-8, else as `escaped_path`
// spells it, and the document marks it as escaped.
std::string path_as_unicode(std::string_view path);

// Appends the hint that closes every report with findings.
void footer_hint(std::string& text);

}  // namespace quorvel

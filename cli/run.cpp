#include "run.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "discover.h"
#include "lint.h"
#include "overview.h"
#include "report.h"
#include "result.h"
#include "stats.h"

namespace quorvel::cli {
namespace {

Outcome fatal(const Error& error) {
  return Outcome{.out = "", .err = "quorvel: error: " + error.text() + "\n", .status = 2};
}

Outcome not_available(const std::string& what) {
  return Outcome{.out = "", .err = "quorvel: error: " + what + " is not available yet\n", .status = 2};
}

Outcome run_check(const Check& check) {
  if (check.changed_lines) return not_available("--changed-lines");
  if (check.files_from) return not_available("--files-from");

  Result<std::vector<std::filesystem::path>> targets = collect_targets(check.paths, check.files, {});
  if (!targets) return fatal(targets.error());
  const std::filesystem::path display_root = targets->front();
  const Config config = default_config();

  Result<ScanResult> scanned = scan(*targets, config);
  if (!scanned) return fatal(with_context("running lint", std::move(scanned.error())).error());

  const Report report{scanned->findings, scanned->files_scanned, display_root};
  std::string out;
  switch (check.format) {
    case OutputFormat::Text:
      out = report.render_text();
      break;
    case OutputFormat::Json:
      out = report.render_json();
      break;
    case OutputFormat::Sarif:
      out = report.render_sarif();
      break;
  }
  return Outcome{.out = std::move(out), .err = "", .status = scanned->findings.empty() ? 0 : 1};
}

// The scan behind stats and overview: the targets, no manifest.
Result<ScanResult> scan_for_summary(const std::vector<std::string>& paths,
                                    const std::vector<std::string>& files) {
  Result<std::vector<std::filesystem::path>> targets = collect_targets(paths, files, {});
  if (!targets) return std::unexpected(std::move(targets.error()));
  Result<ScanResult> scanned = scan(*targets, default_config());
  if (!scanned) return with_context("running lint", std::move(scanned.error()));
  return scanned;
}

Outcome run_stats(const Stats& stats) {
  if (stats.files_from) return not_available("--files-from");
  Result<ScanResult> scanned = scan_for_summary(stats.paths, stats.files);
  if (!scanned) return fatal(scanned.error());
  const ScanStats computed = compute_stats(*scanned, rule_registry());
  return Outcome{.out = stats.format == SummaryFormat::Json ? format_stats_json(computed)
                                                            : format_stats_text(computed),
                 .err = "",
                 .status = 0};
}

Outcome run_overview(const Overview& overview) {
  if (overview.files_from) return not_available("--files-from");
  Result<ScanResult> scanned = scan_for_summary(overview.paths, overview.files);
  if (!scanned) return fatal(scanned.error());
  const OverviewReport report = build_overview(*scanned);
  if (overview.format == SummaryFormat::Json) {
    return Outcome{.out = format_overview_json(report), .err = "", .status = 0};
  }
  const bool colour = colour_wanted(std::getenv("NO_COLOR"), isatty(STDOUT_FILENO) == 1);
  return Outcome{.out = format_overview_text(report, colour), .err = "", .status = 0};
}

}  // namespace

Outcome run(const Cli& cli) {
  return std::visit(
      [](const auto& command) -> Outcome {
        using Command = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Command, Check>) {
          return run_check(command);
        } else if constexpr (std::is_same_v<Command, Guide>) {
          return not_available("guide");
        } else if constexpr (std::is_same_v<Command, ListRules>) {
          return not_available("list-rules");
        } else if constexpr (std::is_same_v<Command, Explain>) {
          return not_available("explain");
        } else if constexpr (std::is_same_v<Command, Stats>) {
          return run_stats(command);
        } else {
          return run_overview(command);
        }
      },
      cli.command);
}

}  // namespace quorvel::cli

#include "run.h"

#include <filesystem>
#include <string>
#include <vector>

#include "config.h"
#include "discover.h"
#include "lint.h"
#include "report.h"
#include "result.h"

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
  if (check.format != OutputFormat::Text) return not_available("--format json and sarif");

  Result<std::vector<std::filesystem::path>> targets =
      collect_targets(check.paths, check.files, check.files_from, {});
  if (!targets) return fatal(targets.error());
  const std::filesystem::path display_root = targets->front();
  Result<Config> config = load_config(config_start_path(targets->front()));
  if (!config) {
    return fatal(with_context("loading configuration", std::move(config.error())).error());
  }

  Result<ScanResult> scanned = scan(*targets, *config);
  if (!scanned) return fatal(with_context("running lint", std::move(scanned.error())).error());

  const Report report{scanned->findings, scanned->files_scanned, display_root};
  return Outcome{.out = report.render_text(), .err = "", .status = scanned->findings.empty() ? 0 : 1};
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
          return not_available("stats");
        } else {
          return not_available("overview");
        }
      },
      cli.command);
}

}  // namespace quorvel::cli

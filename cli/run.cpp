#include "run.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "changed_lines.h"
#include "config.h"
#include "discover.h"
#include "guide.h"
#include "lint.h"
#include "report.h"
#include "result.h"
#include "rule_docs.h"
#include "rules/registry.h"

namespace quorvel::cli {
namespace {

Outcome fatal(const Error& error) {
  return Outcome{.out = "", .err = "quorvel: error: " + error.text() + "\n", .status = 2};
}

Outcome not_available(const std::string& what) {
  return Outcome{.out = "", .err = "quorvel: error: " + what + " is not available yet\n", .status = 2};
}

Outcome run_check(const Check& check) {
  // The manifest is read before anything else, so it is the one that consumes standard
  // input when --files-from - is given too.
  std::optional<ChangedLines> manifest;
  if (check.changed_lines) {
    Result<ChangedLines> parsed = parse_manifest(*check.changed_lines);
    if (!parsed) {
      return fatal(with_context("parsing --changed-lines", std::move(parsed.error())).error());
    }
    manifest = std::move(*parsed);
    // An empty diff is a clean run, not a scan of the current directory.
    if (manifest->empty() && check.paths.empty() && check.files.empty() && !check.files_from) {
      return Outcome{};
    }
  }
  if (check.format != OutputFormat::Text) return not_available("--format json and sarif");

  const std::vector<std::filesystem::path> no_files;
  Result<std::vector<std::filesystem::path>> targets = collect_targets(
      check.paths, check.files, check.files_from, manifest ? manifest_files(*manifest) : no_files);
  if (!targets) return fatal(targets.error());
  const std::filesystem::path display_root = targets->front();
  Result<Config> config = load_config(config_start_path(targets->front()));
  if (!config) {
    return fatal(with_context("loading configuration", std::move(config.error())).error());
  }

  Result<ScanResult> scanned = scan(*targets, *config, manifest ? &*manifest : nullptr);
  if (!scanned) return fatal(with_context("running lint", std::move(scanned.error())).error());

  const Report report{scanned->findings, scanned->files_scanned, display_root};
  return Outcome{.out = report.render_text(), .err = "", .status = scanned->findings.empty() ? 0 : 1};
}

Outcome run_explain(const Explain& explain) {
  const Rule* rule = rule_for_explain(explain.code);
  if (!rule) return Outcome{.out = "", .err = "quorvel: unknown rule: " + explain.code + "\n", .status = 2};
  return Outcome{.out = std::string(rule->docs()), .err = "", .status = 0};
}

}  // namespace

Outcome run(const Cli& cli) {
  return std::visit(
      [](const auto& command) -> Outcome {
        using Command = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Command, Check>) {
          return run_check(command);
        } else if constexpr (std::is_same_v<Command, Guide>) {
          return Outcome{.out = render_guide(command.topic), .err = "", .status = 0};
        } else if constexpr (std::is_same_v<Command, ListRules>) {
          return Outcome{.out = format_rule_list(rule_registry()), .err = "", .status = 0};
        } else if constexpr (std::is_same_v<Command, Explain>) {
          return run_explain(command);
        } else if constexpr (std::is_same_v<Command, Stats>) {
          return not_available("stats");
        } else {
          return not_available("overview");
        }
      },
      cli.command);
}

}  // namespace quorvel::cli

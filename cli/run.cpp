#include "run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/result.h"
#include "cache/cache_keys.h"
#include "cache/lint_cache.h"
#include "config/config.h"
#include "config/configurations.h"
#include "discovery/discover.h"
#include "discovery/path_order.h"
#include "docs/guide.h"
#include "docs/rule_docs.h"
#include "engine/lint.h"
#include "filters/baseline.h"
#include "filters/changed_lines.h"
#include "filters/filters.h"
#include "reports/overview.h"
#include "reports/report.h"
#include "reports/stats.h"
#include "rules/registry.h"
#include "server/session.h"
#include "suggest/suggest_config.h"
#include "text/utf8.h"

namespace quorvel::cli {
namespace {

// Paths, patterns and manifest text reach error messages as they were read: the line shows
// them as valid UTF-8 with control characters escaped, so that it stays one line.
Outcome fatal(const Error& error) {
  return Outcome{
      .out = "", .err = "quorvel: error: " + to_display_text(error.text()) + "\n", .status = 2};
}

Outcome report(std::string text) { return Outcome{.out = std::move(text), .err = "", .status = 0}; }

// One line for each file that could not be linted, shown as error lines show text.
std::string not_linted_lines(std::span<const NotLinted> files) {
  std::string lines;
  for (const NotLinted& file : files) {
    lines += "quorvel: warning: not linted: " + to_display_text(file.path.native()) + ": " +
             to_display_text(file.reason) + "\n";
  }
  return lines;
}

// One line for each file whose text does not parse, where it first fails, and for each file
// that the scan could not lint.
std::string not_linted_warnings(const ScanResult& result) {
  std::string lines;
  for (const SyntaxError& error : result.syntax_errors) {
    lines += "quorvel: warning: syntax error: " + to_display_text(error.path.native()) + ":" +
             std::to_string(error.line) + ":" + std::to_string(error.column) +
             " (findings in this file may be incomplete)\n";
  }
  return lines + not_linted_lines(result.not_linted);
}

// A scan and the root its report is shown against.
struct Scanned {
  ScanResult result;
  std::optional<BaselineTally> baseline;  // what the baseline absorbed, when one was applied
  std::filesystem::path display_root;
  std::string warnings;  // lines about the targets and the configuration
};

// A report of a scan, after the lines about its targets and configuration and followed by
// the files it could not lint, on standard error.
Outcome scan_report(std::string text, const Scanned& scanned) {
  return Outcome{.out = std::move(text),
                 .err = scanned.warnings + not_linted_warnings(scanned.result),
                 .status = 0};
}

// Where the baseline of a run comes from: the --baseline value, else, when the command
// honours it, the configuration's `baseline` key.
struct BaselineChoice {
  std::optional<std::string> given;
  bool from_config = false;
};

// The targets of a run and the configurations of its files, the first target's loaded.
struct Configured {
  std::vector<std::filesystem::path> targets;
  Configurations configurations;
  std::size_t first = 0;              // the configuration of the first target
  std::string warnings;               // lines about the configuration
  std::vector<NotLinted> unlintable;  // named targets that cannot be linted
  // Files that only the manifest names: one that is no Python source is passed over.
  std::vector<std::filesystem::path> manifest_only;
};

// The targets named on the command line that cannot be linted: those that are not there
// (most likely a typo), dangling links among them, and those that are neither a regular file
// nor a directory. The files of a list or a manifest are left out: those come from tools, and
// a change that deletes a file names it.
std::vector<NotLinted> unlintable_targets(std::span<const std::filesystem::path> named) {
  std::vector<NotLinted> found;
  for (const std::filesystem::path& target : named) {
    const SystemResult<FileStatus> status = real_file_system().status(target, Links::Follow);
    if (!status) {
      // One that cannot be looked at is reported when it is read, as an unreadable file.
      if (status.error() != EACCES) found.push_back({target, std::strerror(status.error())});
    } else if (status->kind == FileKind::Other) {
      found.push_back({target, "not a regular file or a directory"});
    }
  }
  return found;
}

// A line for each thing the configuration holds that is not read or can match nothing.
std::string configuration_warnings(const Config& config) {
  std::string lines;
  for (const std::string& warning : config.warnings) {
    lines += "quorvel: warning: " + to_display_text(warning) + "\n";
  }
  return lines;
}

Result<Configured> collect_and_configure(const Targets& given, const ScanSettings& settings,
                                         const ChangedLines* manifest) {
  const std::vector<std::filesystem::path> manifest_targets =
      manifest ? manifest_files(*manifest) : std::vector<std::filesystem::path>{};
  Result<std::vector<std::filesystem::path>> targets =
      collect_targets(given.paths, given.files, given.files_from, manifest_targets);
  if (!targets) return std::unexpected(std::move(targets.error()));
  Result<RunOverrides> overrides = check_run_overrides(RunOverrides{
      settings.select, settings.extend_select, settings.ignore, settings.report_directives});
  if (!overrides) return std::unexpected(std::move(overrides.error()));
  std::optional<Configurations> configurations;
  if (settings.config) {
    Result<Config> forced = load_config_file(*settings.config);
    if (!forced) return with_context("loading configuration", std::move(forced.error()));
    configurations.emplace(std::move(*forced), std::move(*overrides));
  } else {
    configurations.emplace(std::move(*overrides));
  }
  Result<std::size_t> first = configurations->for_directory(config_start_path(targets->front()));
  if (!first) return with_context("loading configuration", std::move(first.error()));
  const std::size_t named_count =
      std::min(targets->size(), given.paths.size() + given.files.size());
  std::vector<NotLinted> unlintable =
      unlintable_targets(std::span<const std::filesystem::path>(targets->data(), named_count));
  const std::size_t listed_end = targets->size() - manifest_targets.size();
  std::vector<std::filesystem::path> manifest_only;
  for (std::size_t i = listed_end; i < targets->size(); ++i) {
    const bool also_listed =
        std::any_of(targets->begin(), targets->begin() + listed_end,
                    [&](const auto& target) { return paths_equal(target, (*targets)[i]); });
    if (!also_listed) manifest_only.push_back((*targets)[i]);
  }
  std::string warnings = configuration_warnings(configurations->all()[*first]);
  return Configured{std::move(*targets), std::move(*configurations), *first,
                    std::move(warnings), std::move(unlintable),      std::move(manifest_only)};
}

// The path with its links resolved where it can be, else made absolute lexically.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(path, error);
  if (!error) return real;
  return std::filesystem::absolute(path, error).lexically_normal();
}

// Fails unless `root`, given to --display-root, is a directory.
Result<bool> check_display_root(const std::filesystem::path& root) {
  const SystemResult<FileStatus> status = real_file_system().status(root, Links::Follow);
  if (!status) {
    return fail("--display-root: " + root.string() + ": " + std::strerror(status.error()));
  }
  if (status->kind != FileKind::Directory)
    return fail("--display-root: " + root.string() + ": not a directory");
  return true;
}

// The paths of `result` relative to the directory `root`, both with their links resolved; a
// path that has no relative form keeps its absolute one.
void show_relative_to(ScanResult& result, const std::filesystem::path& root) {
  const std::filesystem::path base = resolved(root);
  const auto relative = [&](const std::filesystem::path& path) {
    std::filesystem::path absolute = resolved(path);
    std::filesystem::path shown = absolute.lexically_relative(base);
    return shown.empty() ? absolute : shown;
  };
  // Findings come grouped by file, so each file's path is worked out once.
  std::filesystem::path last, last_shown;
  for (Finding& finding : result.findings) {
    if (finding.path != last) {
      last = finding.path;
      last_shown = relative(finding.path);
    }
    finding.path = last_shown;
  }
  for (std::filesystem::path& file : result.files) file = relative(file);
  for (NotLinted& file : result.not_linted) file.path = relative(file.path);
  for (SyntaxError& error : result.syntax_errors) error.path = relative(error.path);
}

// Collects the targets, loads the configuration of each file, scans, and filters the
// findings by the baseline, if any (the one given, else each configuration's own), and the
// manifest. With a display root, the paths are then made relative to it.
Result<Scanned> collect_and_scan(const Targets& given, const ScanSettings& settings,
                                 const ChangedLines* manifest,
                                 const BaselineChoice& baseline_choice,
                                 const CacheChoice& cache_choice,
                                 const std::optional<std::string>& display_root = std::nullopt) {
  if (display_root) {
    if (Result<bool> checked = check_display_root(*display_root); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
  }
  Result<Configured> configured = collect_and_configure(given, settings, manifest);
  if (!configured) return std::unexpected(std::move(configured.error()));
  const std::vector<std::filesystem::path>& targets = configured->targets;
  Configurations& configurations = configured->configurations;
  std::optional<std::filesystem::path> baseline_file;
  if (baseline_choice.given) {
    baseline_file = *baseline_choice.given;
  } else if (baseline_choice.from_config) {
    baseline_file = configurations.all()[configured->first].baseline;
  }
  std::optional<LintCache> cache;
  if (!cache_choice.disabled) {
    cache =
        open_lint_cache(cache_directory(cache_choice.directory, std::getenv("QUORVEL_CACHE_DIR"),
                                        configurations.all()[configured->first]),
                        build_identity());
  }
  // A large baseline is read alongside the scan, as one more task of its pool.
  std::optional<Result<Baseline>> baseline;
  std::optional<Result<ScanResult>> scanned;
  run_alongside(
      [&] {
        if (baseline_file) baseline = read_baseline(*baseline_file);
      },
      [&] { scanned = scan(targets, configurations, nullptr, cache ? &*cache : nullptr); });
  if (baseline && !*baseline) return with_context("reading baseline", std::move(baseline->error()));
  if (!*scanned) return with_context("running lint", std::move(scanned->error()));
  // A cache that cannot be written only makes the next run as slow as this one was.
  if (cache) static_cast<void>(save_lint_cache(*cache));
  ScanResult& result = **scanned;
  std::erase_if(result.not_linted, [&](const NotLinted& file) {
    return file.undecodable &&
           std::ranges::any_of(configured->manifest_only,
                               [&](const auto& only) { return paths_equal(only, file.path); });
  });
  result.not_linted.insert(result.not_linted.begin(), configured->unlintable.begin(),
                           configured->unlintable.end());
  // The configurations found beyond the first target's, as discovery met them.
  for (std::size_t i = 0; i < configurations.all().size(); ++i) {
    if (i != configured->first)
      configured->warnings += configuration_warnings(configurations.all()[i]);
  }
  std::optional<BaselineTally> tally;
  const bool one_configuration = std::ranges::all_of(
      result.file_configurations, [&](std::size_t index) { return index == configured->first; });
  if (baseline_choice.given || !baseline_choice.from_config || one_configuration) {
    tally =
        filter_findings(result.findings, result.files, manifest, baseline ? &**baseline : nullptr);
  } else {
    // Each configuration's files are filtered by its own baseline.
    std::vector<std::optional<Baseline>> read(configurations.all().size());
    std::vector<const Baseline*> baselines(configurations.all().size(), nullptr);
    for (std::size_t i = 0; i < read.size(); ++i) {
      if (i == configured->first) {
        if (baseline) baselines[i] = &**baseline;
        continue;
      }
      const std::optional<std::filesystem::path>& file = configurations.all()[i].baseline;
      if (!file) continue;
      Result<Baseline> loaded = read_baseline(*file);
      if (!loaded) return with_context("reading baseline", std::move(loaded.error()));
      read[i] = std::move(*loaded);
      baselines[i] = &*read[i];
    }
    tally = filter_findings_by_group(result.findings, result.files, result.file_configurations,
                                     manifest, baselines);
  }
  if (display_root) {
    show_relative_to(**scanned, *display_root);
    return Scanned{std::move(**scanned), tally, {}, std::move(configured->warnings)};
  }
  return Scanned{std::move(**scanned), tally, targets.front(), std::move(configured->warnings)};
}

// What --show-settings and --show-files print: the configuration of the first target, or
// each file of the run with the configuration file it is linted under.
Outcome show_scope(const Check& check) {
  Result<Configured> configured = collect_and_configure(check.targets, check.settings, nullptr);
  if (!configured) return fatal(configured.error());
  const auto named = [](const Config& config) {
    return config.file.empty() ? std::string("(defaults)") : to_display_text(config.file.native());
  };
  if (check.show_settings) {
    const Config& config = configured->configurations.all()[configured->first];
    return Outcome{.out = "# The configuration of " +
                          to_display_text(configured->targets.front().native()) + ": " +
                          named(config) + "\n" + format_config_toml(config),
                   .err = std::move(configured->warnings),
                   .status = 0};
  }
  Result<std::vector<DiscoveredFile>> files =
      discover_files(configured->targets, configured->configurations);
  if (!files) return fatal(files.error());
  std::ranges::sort(*files, path_less, &DiscoveredFile::path);
  std::string out;
  for (const DiscoveredFile& file : *files) {
    out += to_display_text(file.path.native()) + "  " +
           named(configured->configurations.all()[file.configuration]) + "\n";
  }
  return Outcome{.out = std::move(out), .err = std::move(configured->warnings), .status = 0};
}

Outcome run_command(const Check& check) {
  if (check.show_settings || check.show_files) return show_scope(check);
  // The manifest is read before anything else, so it is the one that consumes standard
  // input when --files-from - is given too.
  std::optional<ChangedLines> manifest;
  if (check.changed_lines) {
    Result<ChangedLines> parsed = parse_manifest(*check.changed_lines);
    if (!parsed)
      return fatal(with_context("parsing --changed-lines", std::move(parsed.error())).error());
    manifest = std::move(*parsed);
    // An empty diff is a clean run, not a scan of the current directory.
    if (manifest->empty() && check.targets.paths.empty() && check.targets.files.empty() &&
        !check.targets.files_from) {
      return Outcome{};
    }
  }

  Result<Scanned> scanned = collect_and_scan(
      check.targets, check.settings, manifest ? &*manifest : nullptr,
      {.given = check.baseline, .from_config = true}, check.cache, check.display_root);
  if (!scanned) return fatal(scanned.error());

  const std::optional<BaselineTally>& tally = scanned->baseline;
  const Report view{scanned->result.findings, scanned->result.files_scanned, scanned->display_root,
                    tally ? &*tally : nullptr};
  std::string out = std::invoke(check.format->render, view);
  // A file that was not linted may hold findings: the run could not check all it was asked to.
  int status = scanned->result.findings.empty() ? 0 : 1;
  if (!scanned->result.not_linted.empty()) status = 2;
  return Outcome{.out = std::move(out),
                 .err = scanned->warnings + not_linted_warnings(scanned->result),
                 .status = status};
}

Outcome run_command(const Stats& stats) {
  Result<Scanned> scanned = collect_and_scan(stats.targets, stats.settings, nullptr,
                                             {.given = stats.baseline}, stats.cache);
  if (!scanned) return fatal(scanned.error());
  const ScanStats computed =
      compute_stats(scanned->result, reported_rules(scanned->result.findings));
  return scan_report(stats.format == SummaryFormat::Json ? format_stats_json(computed)
                                                         : format_stats_text(computed),
                     *scanned);
}

Outcome run_command(const Overview& overview) {
  Result<Scanned> scanned =
      collect_and_scan(overview.targets, overview.settings, nullptr, {.given = overview.baseline},
                       overview.cache, overview.display_root);
  if (!scanned) return fatal(scanned.error());
  const OverviewReport built = build_overview(scanned->result);
  if (overview.format == SummaryFormat::Json) {
    return scan_report(format_overview_json(built), *scanned);
  }
  const bool colour = colour_wanted(std::getenv("NO_COLOR"), ::isatty(STDOUT_FILENO) == 1);
  return scan_report(format_overview_text(built, colour), *scanned);
}

Outcome run_command(const BaselineCommand& command) {
  Result<Scanned> scanned =
      collect_and_scan(command.targets, command.settings, nullptr, {}, command.cache);
  if (!scanned) return fatal(scanned.error());
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return fatal(Error{{"getting current directory", error.message()}});
  return scan_report(format_baseline(build_baseline(scanned->result.findings, cwd)), *scanned);
}

Outcome run_command(const SuggestConfig& suggest) {
  Result<Configured> configured = collect_and_configure(suggest.targets, suggest.settings, nullptr);
  if (!configured) return fatal(configured.error());
  Result<Suggestion> suggestion =
      suggest_config(configured->targets, configured->configurations.all()[configured->first],
                     configured->targets.front());
  if (!suggestion) return fatal(suggestion.error());
  std::string warnings = std::move(configured->warnings) + not_linted_lines(configured->unlintable);
  for (const std::string& warning : suggestion->warnings) {
    warnings += "quorvel: warning: " + to_display_text(warning) + "\n";
  }
  return Outcome{.out = std::move(suggestion->block), .err = std::move(warnings), .status = 0};
}

Outcome run_command(const Explain& explain) {
  const Rule* rule = rule_for_explain(explain.code);
  if (!rule) {
    return Outcome{.out = "",
                   .err = "quorvel: unknown rule: " + to_display_text(explain.code) + "\n",
                   .status = 2};
  }
  return report(std::string(rule->docs()));
}

Outcome run_command(const Guide& guide) { return report(render_guide(guide.topic)); }

// The session writes its messages as it goes; only its exit status is left to return.
Outcome run_command(const Server&) {
  std::ios::sync_with_stdio(false);
  const server::ServerOptions options{.version = QUORVEL_VERSION, .log = &std::cerr};
  return Outcome{.out = "", .err = "", .status = server::run_server(std::cin, std::cout, options)};
}

Outcome run_command(const Clean& clean) {
  ScanSettings settings;
  settings.config = clean.config;
  Result<Configured> configured = collect_and_configure(Targets{}, settings, nullptr);
  if (!configured) return fatal(configured.error());
  const std::filesystem::path directory =
      cache_directory(clean.cache_dir, std::getenv("QUORVEL_CACHE_DIR"),
                      configured->configurations.all()[configured->first]);
  if (Result<bool> removed = remove_cache(directory); !removed) {
    return fatal(with_context("removing the cache", std::move(removed.error())).error());
  }
  return Outcome{.out = "", .err = std::move(configured->warnings), .status = 0};
}

Outcome run_command(const ListRules& list) {
  return report(format_rule_list(rule_registry(), list.all ? Listed::Every : Listed::OnByDefault));
}

}  // namespace

Outcome run(const Cli& cli) {
  return std::visit([](const auto& command) { return run_command(command); }, cli.command);
}

}  // namespace quorvel::cli

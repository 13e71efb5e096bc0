#include "cli.h"

#include <CLI/CLI.hpp>

#include <utility>
#include <vector>
#include <sstream>

namespace quorvel::cli {
namespace {

constexpr const char* kGuideDescription =
    "Print short instructions for using quorvel here.\n\n"
    "With no topic, picks `setup` or `triage` by looking for a `quorvel.toml`, a `[tool.quorvel]` "
    "table in `pyproject.toml`, or a `.pre-commit-config.yaml` naming the hook — in that order — "
    "in the current directory or any directory above it, stopping at the repository root. "
    "`tune` is a reference and is never auto-selected.";

constexpr const char* kGuideTopics =
    "TOPIC values:\n"
    "  setup   quorvel is not configured in this repository yet\n"
    "  triage  A check run reported findings; what to do with them\n"
    "  tune    Suppression, scope and per-rule knobs";

// Shows the long description of `guide` in its own help only; listings keep the one-liner.
class Formatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override {
    if (app->get_name() == "guide") return std::string(kGuideDescription) + "\n\n";
    return CLI::Formatter::make_description(app);
  }
};

// An option whose value must be one of `choices`, spelled exactly; `target` receives the
// matching enumerator once the command line has parsed.
template <class Target, class Enum>
CLI::Option* add_choice(CLI::App* command, const std::string& name, Target& target,
                        const std::vector<std::pair<std::string, Enum>>& choices,
                        const std::string& help) {
  std::vector<std::string> spellings;
  for (const auto& choice : choices) spellings.push_back(choice.first);
  return command
      ->add_option_function<std::string>(
          name,
          [&target, choices](const std::string& value) {
            for (const auto& [spelling, enumerator] : choices) {
              if (spelling == value) target = enumerator;
            }
          },
          help)
      ->check(CLI::IsMember(spellings));
}

// The arguments that check, stats and overview share.
template <class Command>
void add_scan_arguments(CLI::App* command, Command& record, const std::string& verb) {
  command->add_option("PATH", record.paths, "Paths to " + verb + ". Defaults to the current directory")
      ->type_name("PATH");
}

template <class Command>
void add_path_sources(CLI::App* command, Command& record, const std::string& verb) {
  command->add_option("--files-from", record.files_from,
                      "Read paths to " + verb + " from this file (one per line). Use \"-\" to read stdin")
      ->type_name("FILE");
  command->add_option("--files", record.files, "Additional path to " + verb + ". May be repeated")
      ->type_name("PATH")
      ->allow_extra_args(false);
}

}  // namespace

std::variant<Cli, Outcome> parse_cli(int argc, const char* const* argv) {
  CLI::App app("pytest test-smell linter", "quorvel");
  app.formatter(std::make_shared<Formatter>());
  app.set_version_flag("-V,--version", "quorvel 0.2.3");
  app.require_subcommand(1);

  Check check;
  Guide guide;
  Explain explain;
  Stats stats;
  Overview overview;

  CLI::App* check_command = app.add_subcommand("check", "Lint the given paths (files or directories)");
  add_scan_arguments(check_command, check, "check");
  add_choice(check_command, "--format", check.format,
             std::vector<std::pair<std::string, OutputFormat>>{
                 {"text", OutputFormat::Text}, {"json", OutputFormat::Json}, {"sarif", OutputFormat::Sarif}},
             "Output format")
      ->type_name("FORMAT")
      ->default_str("text");
  add_path_sources(check_command, check, "lint");
  check_command
      ->add_option("--changed-lines", check.changed_lines,
                   "Manifest of changed lines (FILE[:start-end,...] per line). Use \"-\" for stdin. "
                   "Filters findings to those whose line falls inside one of the ranges for that file. "
                   "Files not in the manifest are kept entirely")
      ->type_name("FILE");

  CLI::App* guide_command = app.add_subcommand("guide", "Print short instructions for using quorvel here");
  add_choice(guide_command, "TOPIC", guide.topic,
             std::vector<std::pair<std::string, GuideTopic>>{
                 {"setup", GuideTopic::Setup}, {"triage", GuideTopic::Triage}, {"tune", GuideTopic::Tune}},
             "Which instructions to print. Omit to have quorvel choose")
      ->type_name("TOPIC");
  guide_command->footer(kGuideTopics);

  CLI::App* list_rules_command = app.add_subcommand("list-rules", "List all available rules");

  CLI::App* explain_command = app.add_subcommand("explain", "Print the long-form documentation for a rule");
  explain_command->add_option("CODE", explain.code, "Rule code, e.g. \"QV001\" (case-insensitive)")
      ->type_name("CODE")
      ->required();

  const std::vector<std::pair<std::string, SummaryFormat>> summary_formats = {{"text", SummaryFormat::Text},
                                                                {"json", SummaryFormat::Json}};
  CLI::App* stats_command = app.add_subcommand(
      "stats",
      "Print aggregate statistics for a scan (files scanned, findings per rule). "
      "Always exits 0 — this is a report, not a gate");
  add_scan_arguments(stats_command, stats, "scan");
  add_choice(stats_command, "--format", stats.format, summary_formats,
             "Output format. Stats/overview support `text` and `json`; SARIF does not fit aggregate summaries")
      ->type_name("FORMAT")
      ->default_str("text");
  add_path_sources(stats_command, stats, "scan");

  CLI::App* overview_command = app.add_subcommand(
      "overview",
      "Print a per-file overview of a scan (findings grouped by file, with a trailing count of clean "
      "files). Always exits 0 — this is a report, not a gate");
  add_scan_arguments(overview_command, overview, "scan");
  add_choice(overview_command, "--format", overview.format, summary_formats,
             "Output format. Stats/overview support `text` and `json`; SARIF does not fit per-file overviews")
      ->type_name("FORMAT")
      ->default_str("text");
  add_path_sources(overview_command, overview, "scan");

  if (argc <= 1) return Outcome{.out = "", .err = app.help(), .status = 2};

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out, err;
    const int code = app.exit(error, out, err);
    return Outcome{.out = out.str(), .err = err.str(), .status = code == 0 ? 0 : 2};
  }

  if (check_command->parsed()) return Cli{check};
  if (guide_command->parsed()) return Cli{guide};
  if (list_rules_command->parsed()) return Cli{ListRules{}};
  if (explain_command->parsed()) return Cli{explain};
  if (stats_command->parsed()) return Cli{stats};
  return Cli{overview};
}

}  // namespace quorvel::cli

/*
 * Turns the command line into either a filled record of the chosen command, wrapped in a `Cli`, or
 * an `Outcome` with the text to print and the exit status. The table of commands drives it:
 * `parse_cli` adds a subcommand per row and lets the row's function bind options to the fields of
 * a record, which the library fills while parsing. The records therefore have to outlive the
 * parse, and are read after it. When parsing fails, `mistyped` walks the arguments again in search
 * of a misspelled command or long option, and if it finds none `parse_error` rewords the library's
 * message.
 */
#include "cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "base/nearest.h"
#include "text/utf8.h"

namespace quorvel::cli {
namespace {

// `Formatter` puts this in place of the one-line summary that the command table gives `guide`.
constexpr const char* kGuideDescription =
    "Print short instructions for using quorvel here.\n\n"
    "With no topic, picks `setup` or `triage` by looking for a `quorvel.toml`, a `[tool.quorvel]` "
    "table in `pyproject.toml`, or a `.pre-commit-config.yaml` naming the hook — in that order — "
    "in the current directory or any directory above it, stopping at the repository root. "
    "`tune` is a reference and is never auto-selected.";

// The same three names are listed in `guide_arguments`, which decides what is accepted; a topic
// added there needs a line here too.
constexpr const char* kGuideTopics =
    "TOPIC values:\n"
    "  setup   quorvel is not configured in this repository yet\n"
    "  triage  A check run reported findings; what to do with them\n"
    "  tune    Suppression, scope and per-rule knobs";

// Shows the long description of `guide` in its own help only; listings keep the one-liner.
class Formatter : public CLI::Formatter {
 public:
  // The two newlines set the long text apart from the usage line that follows it in the help. For
  // other commands the base class prints the summary given to `add_subcommand`.
  std::string make_description(const CLI::App* app) const override {
    if (app->get_name() == "guide") return std::string(kGuideDescription) + "\n\n";
    return CLI::Formatter::make_description(app);
  }
};

// An option whose value must be one of `choices`, spelled exactly; `target` receives the
// value paired with the spelling once the command line has parsed.
template <class Target, class Value>
CLI::Option* add_choice(CLI::App* command, const std::string& name, Target& target,
                        const std::vector<std::pair<std::string, Value>>& choices,
                        const std::string& help) {
  // The spellings go to `IsMember`, which turns away other values with a message of the form
  // "NAME: value not in {a,b}". `parse_error` recognises that form to suggest a member.
  std::vector<std::string> spellings;
  for (const auto& choice : choices) spellings.push_back(choice.first);
  return command
      ->add_option_function<std::string>(
          name,
          [&target, choices](const std::string& value) {
            // Runs after the membership check has passed, so one of the spellings matches.
            // `choices` is captured by copy because the caller's vector may be a temporary that is
            // gone by the time of the parse, while `target` is captured by reference and must
            // still exist then. If the option is not given, `target` keeps its initial value.
            for (const auto& [spelling, paired] : choices) {
              if (spelling == value) target = paired;
            }
          },
          help)
      ->check(CLI::IsMember(spellings));
}

// The targets of a scan: the PATH arguments, --files-from and --files. `verb` says what is done
// to positional paths, `source_verb` to the others.
void add_targets(CLI::App* command, Targets& targets, const std::string& verb,
                 const std::string& source_verb) {
  // A name without dashes makes the option positional, so it collects the arguments that no other
  // option claims.
  command
      ->add_option("PATH", targets.paths,
                   "Paths to " + verb + ". Defaults to the current directory")
      ->type_name("PATH");
  command
      ->add_option("--files-from", targets.files_from,
                   "Read paths to " + source_verb +
                       " from this file (one per line). Use \"-\" to read stdin")
      ->type_name("FILE");
  // With extra arguments off, each `--files` takes a single value: in `--files a.py b.py` the
  // second path is a positional PATH, not another value of the option.
  command
      ->add_option("--files", targets.files,
                   "Additional path to " + source_verb + ". May be repeated")
      ->type_name("PATH")
      ->allow_extra_args(false);
}

// The options that adjust the configuration of a scan.
void add_scan_settings(CLI::App* command, ScanSettings& settings) {
  command
      ->add_option("--config", settings.config,
                   "Use this configuration file (a quorvel.toml, or a pyproject.toml with a "
                   "[tool.quorvel] table) for every file, instead of the one found from each "
                   "file's folder")
      ->type_name("FILE");
  // The delimiter splits one value into several codes, and turning extra arguments off stops the
  // list from swallowing what comes next. So `--select QV001,QV002 tests` gives two codes and
  // leaves `tests` as a path. The two options below follow the same rule.
  command
      ->add_option("--select", settings.select,
                   "Run only these rules (comma-separated codes), whatever the configuration "
                   "enables")
      ->type_name("CODES")
      ->delimiter(',')
      ->allow_extra_args(false);
  command
      ->add_option("--extend-select", settings.extend_select,
                   "Also run these rules (comma-separated codes), rules that are off by "
                   "default among them")
      ->type_name("CODES")
      ->delimiter(',')
      ->allow_extra_args(false);
  command->add_option("--ignore", settings.ignore, "Do not run these rules (comma-separated codes)")
      ->type_name("CODES")
      ->delimiter(',')
      ->allow_extra_args(false);
  command->add_flag("--report-directives", settings.report_directives,
                    "Also report the suppression directives that silence nothing (QV900), "
                    "name no rule (QV901) or give no reason (QV902)");
}

// The --cache-dir of the commands that scan, and of clean.
void add_cache_dir(CLI::App* command, std::optional<std::string>& directory) {
  // Without the option the optional stays empty, which lets the code that reads it tell "not
  // given" from a folder and go on to the other sources named in the help.
  command
      ->add_option("--cache-dir", directory,
                   "Keep the cache of findings in this folder (default: QUORVEL_CACHE_DIR, else "
                   "the configuration's `cache_dir`, else .quorvel_cache beside the "
                   "configuration file, or in the current directory without one)")
      ->type_name("DIR");
}

// Whether and where a scan keeps its findings for the next run.
void add_cache_choice(CLI::App* command, CacheChoice& cache) {
  command->add_flag("--no-cache", cache.disabled,
                    "Lint every file afresh, neither reading nor writing the cache of findings");
  add_cache_dir(command, cache.directory);
}

// The --format of stats and overview; `report` names what SARIF does not fit.
void add_summary_format(CLI::App* command, SummaryFormat& format, const std::string& report) {
  // `default_str` changes what the help shows, not the value: without the option the format is the
  // one the record was created with, and the two have to agree.
  add_choice(
      command, "--format", format,
      std::vector<std::pair<std::string, SummaryFormat>>{{"text", SummaryFormat::Text},
                                                         {"json", SummaryFormat::Json}},
      "Output format. Stats/overview support `text` and `json`; SARIF does not fit " + report)
      ->type_name("FORMAT")
      ->default_str("text");
}

// The --baseline of check, stats and overview; `more` completes its help.
void add_baseline(CLI::App* command, std::optional<std::string>& baseline,
                  const std::string& more) {
  // `more` is joined on with nothing in between, so callers begin it with their own space or full
  // stop.
  command
      ->add_option("--baseline", baseline,
                   "Leave out the known findings that this baseline file (written by `quorvel "
                   "baseline`) still counts; paths in it are relative to its directory" +
                       more)
      ->type_name("FILE");
}

// The --display-root of check and overview.
void add_display_root(CLI::App* command, std::optional<std::string>& display_root) {
  command
      ->add_option("--display-root", display_root,
                   "Show every path in the report relative to this directory (\".\" for the "
                   "current one), as editors, CI annotations and SARIF uploads expect")
      ->type_name("DIR");
}

// Declares a command's arguments on its subcommand, bound to a record of its own, and
// returns what gives the parsed command line once the subcommand has been parsed.
using Declare = std::function<Cli()> (*)(CLI::App* command);

// The function that adds the arguments is a template parameter rather than a captured value, so
// each instantiation is a plain function of the same type and fits in the command table as a
// `Declare` pointer.
template <class Command, void (*add_arguments)(CLI::App*, Command&)>
std::function<Cli()> declare(CLI::App* command) {
  // The options keep references to fields of this record, so it must stay at one address until
  // parsing is over. The returned function shares ownership and keeps it alive for as long as the
  // caller holds that function.
  auto record = std::make_shared<Command>();
  add_arguments(command, *record);
  // Copies the record when called, not when declared; a call before the parse would give the
  // initial values.
  return [record] { return Cli{*record}; };
}

void check_arguments(CLI::App* command, Check& check) {
  std::vector<std::pair<std::string, const ReportFormat*>> formats;
  // The loop variable must be a reference: its address is stored, and has to be that of the
  // element in `kReportFormats`, not that of a copy that ends with the iteration.
  for (const ReportFormat& format : kReportFormats) formats.emplace_back(format.name, &format);
  // The help names the first entry of `kReportFormats` as the default. The value actually used
  // without the option is the initial one of `check.format`, so reordering the table calls for a
  // look at both.
  add_choice(command, "--format", check.format, formats, "Output format")
      ->type_name("FORMAT")
      ->default_str(std::string(kReportFormats[0].name));
  // Help lists options in the order they are added, so moving these calls changes what users read.
  add_targets(command, check.targets, "check", "lint");
  add_scan_settings(command, check.settings);
  add_cache_choice(command, check.cache);
  command
      ->add_option("--changed-lines", check.changed_lines,
                   "Manifest of changed lines (FILE[:start-end,...] per line). Use \"-\" for "
                   "stdin. Filters findings to those whose line falls inside one of the ranges "
                   "for that file. Files not in the manifest are kept entirely")
      ->type_name("FILE");
  // Here the help promises a fallback to the configuration's `baseline` key, while stats and
  // overview say that they do not use it.
  add_baseline(command, check.baseline,
               ". Defaults to the `baseline` key of the configuration, a path relative to the "
               "configuration file");
  add_display_root(command, check.display_root);
  command->add_flag("--show-settings", check.show_settings,
                    "Print the resolved configuration of the first path, as TOML, and lint "
                    "nothing");
  command->add_flag("--show-files", check.show_files,
                    "Print the files a run would lint, each with the configuration file it is "
                    "linted under, and lint nothing");
}

void guide_arguments(CLI::App* command, Guide& guide) {
  // TOPIC is positional and not required. Left out, it leaves `guide.topic` at its initial value,
  // which stands for letting the program choose.
  add_choice(
      command, "TOPIC", guide.topic,
      std::vector<std::pair<std::string, GuideTopic>>{
          {"setup", GuideTopic::Setup}, {"triage", GuideTopic::Triage}, {"tune", GuideTopic::Tune}},
      "Which instructions to print. Omit to have quorvel choose")
      ->type_name("TOPIC");
  command->footer(kGuideTopics);
}

void list_rules_arguments(CLI::App* command, ListRules& list) {
  command->add_flag("--all", list.all,
                    "Also list the rules that are off by default, such as the false-green family");
}

void explain_arguments(CLI::App* command, Explain& explain) {
  // `required` makes the library refuse `explain` without a code. The code is stored as typed:
  // neither its case nor whether such a rule exists is dealt with here.
  command->add_option("CODE", explain.code, "Rule code, e.g. \"QV001\" (case-insensitive)")
      ->type_name("CODE")
      ->required();
}

// Takes the same options as overview except `--display-root`.
void stats_arguments(CLI::App* command, Stats& stats) {
  add_summary_format(command, stats.format, "aggregate summaries");
  add_targets(command, stats.targets, "scan", "scan");
  add_scan_settings(command, stats.settings);
  add_cache_choice(command, stats.cache);
  add_baseline(command, stats.baseline, " (the configuration's `baseline` key is not used here)");
}

void overview_arguments(CLI::App* command, Overview& overview) {
  add_summary_format(command, overview.format, "per-file overviews");
  add_targets(command, overview.targets, "scan", "scan");
  add_scan_settings(command, overview.settings);
  add_cache_choice(command, overview.cache);
  add_baseline(command, overview.baseline,
               " (the configuration's `baseline` key is not used here)");
  add_display_root(command, overview.display_root);
}

// Has no `--baseline` of its own, since this command prints the findings that such a file is made
// of.
void baseline_arguments(CLI::App* command, BaselineCommand& baseline) {
  add_targets(command, baseline.targets, "scan", "scan");
  add_scan_settings(command, baseline.settings);
  add_cache_choice(command, baseline.cache);
}

// Unlike the other scanning commands it offers no cache options.
void suggest_config_arguments(CLI::App* command, SuggestConfig& suggest) {
  add_targets(command, suggest.targets, "scan", "scan");
  add_scan_settings(command, suggest.settings);
}

// Takes no options, but the command table needs a function for each row.
void server_arguments(CLI::App*, Server&) {}

// Calls `add_cache_dir` rather than `add_cache_choice`, because `--no-cache` would mean nothing to
// a command that removes the cache.
void clean_arguments(CLI::App* command, Clean& clean) {
  command
      ->add_option("--config", clean.config,
                   "The configuration file whose cache to remove, instead of the one found from "
                   "the current directory")
      ->type_name("FILE");
  add_cache_dir(command, clean.cache_dir);
}

// One command of the program, in the order help lists them.
struct CommandRow {
  // Serves both as the subcommand's name and as a candidate when `mistyped` looks for what was
  // meant.
  const char* name;
  const char* summary;
  Declare declare;
};

// `parse_cli` and `mistyped` both read this table, so a row added here is parsed, listed in the
// help and suggested for typos without further registration. The record type named in a row has to
// be one that `Cli` can hold.
const CommandRow kCommands[] = {
    {"check", "Lint the given paths (files or directories)", declare<Check, check_arguments>},
    {"guide", "Print short instructions for using quorvel here", declare<Guide, guide_arguments>},
    {"list-rules", "List all available rules", declare<ListRules, list_rules_arguments>},
    {"explain", "Print the long-form documentation for a rule",
     declare<Explain, explain_arguments>},
    {"stats",
     "Print aggregate statistics for a scan (files scanned, findings per rule). Always exits "
     "0 — this is a report, not a gate",
     declare<Stats, stats_arguments>},
    {"overview",
     "Print a per-file overview of a scan (findings grouped by file, with a trailing count of "
     "clean files). Always exits 0 — this is a report, not a gate",
     declare<Overview, overview_arguments>},
    {"baseline",
     "Print the current findings as a baseline (JSON, paths relative to the current "
     "directory). Save it there, e.g. as quorvel-baseline.json, and give it to `check "
     "--baseline` or the `baseline` configuration key: check then reports only new findings",
     declare<BaselineCommand, baseline_arguments>},
    {"suggest-config",
     "Print the QV003 and QV005 settings that the suite's own code calls for (assertion helpers, "
     "parse-only callees, documentation URL prefixes) as a TOML block to paste, with the "
     "findings it removes. Writes no file; always exits 0",
     declare<SuggestConfig, suggest_config_arguments>},
    {"server",
     "Run a Language Server on standard input and output, for editors: diagnostics as you "
     "type, rule documentation on hover, and quick fixes that add suppression directives",
     declare<Server, server_arguments>},
    {"clean",
     "Remove the cache of findings that check, stats, overview and baseline keep to skip the "
     "files that did not change since the last run",
     declare<Clean, clean_arguments>},
};

// The long option names of `command`, each with its leading dashes.
std::vector<std::string> long_options(const CLI::App* command) {
  // The library stores long names without their dashes, so they are put back to compare with what
  // was typed. Positional arguments such as PATH have no long name and add nothing, while the
  // built-in `--help` is among the options and so counts as known.
  std::vector<std::string> names;
  for (const CLI::Option* option : command->get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

std::string unknown(std::string_view what, std::string_view typed,
                    const std::vector<std::string>& known) {
  // The argument is shown as the other error lines show what was typed or read: valid UTF-8
  // with control characters escaped, so that it stays one line.
  std::string message =
      std::string("quorvel: error: unknown ") + std::string(what) + ": " + to_display_text(typed);
  // Options are compared without their dashes, which every candidate shares.
  const std::size_t dashes = typed.starts_with("--") ? 2 : 0;
  std::vector<std::string> bare;
  // For a typed `--fromat`, `dashes` is 2 and `fromat` is compared with `format`; shared dashes
  // would make short names look more alike than they are. For a command `dashes` is 0 and names
  // stay whole. The `min` keeps `substr` from throwing on a name shorter than the prefix.
  for (const std::string& name : known) bare.push_back(name.substr(std::min(dashes, name.size())));
  // The prefix cut off above is added again, so the hint can be typed as shown. Without a near
  // enough name the message goes out with no hint.
  if (const auto suggestion = nearest(typed.substr(dashes), bare)) {
    message += " (did you mean " + std::string(typed.substr(0, dashes)) + *suggestion + "?)";
  }
  return message + "\nRun with --help for more information.\n";
}

// The parser's message with each of its lines shown as `to_display_text` shows text: it
// quotes the offending argument as typed, which may hold anything.
std::string display_lines(std::string_view message) {
  // The text is cut at its line breaks first because `to_display_text` escapes control characters,
  // and would turn a message of several lines into one.
  std::string shown;
  for (std::size_t start = 0; start < message.size();) {
    // When no newline is left, `find` gives `npos` and `min` makes the end of the message the end
    // of the line. For "a\nb" the pieces are "a" with its newline, then "b" without one, so a
    // final newline appears only if the message had it.
    const std::size_t end = std::min(message.find('\n', start), message.size());
    shown += to_display_text(message.substr(start, end - start));
    if (end < message.size()) shown += '\n';
    start = end + 1;
  }
  return shown;
}

// The parser's message as a fatal error line: its first line after "quorvel: error: ", and
// for a value outside a set ("TOPIC: tuen not in {setup,triage,tune}") the nearest member.
std::string parse_error(const std::string& message) {
  // Only the first line is matched and extended; what follows it is kept aside and joined on again
  // at the end.
  const std::size_t end = std::min(message.find('\n'), message.size());
  std::string first = message.substr(0, end);
  // For the message "TOPIC: tuen not in {setup,triage,tune}" the first group is `tuen` and the
  // second `setup,triage,tune`. Static, so that the pattern is compiled once.
  static const std::regex outside_set(R"(^.*: (.*) not in \{(.*)\}$)");
  // `match` refers to the characters of `first`, so its groups have to be read before anything is
  // appended to `first`, as both branches below do.
  if (std::smatch match; std::regex_match(first, match, outside_set)) {
    std::vector<std::string> members;
    std::istringstream listed(match[2].str());
    for (std::string member; std::getline(listed, member, ',');) members.push_back(member);
    // A value typed in another case (`--format JSON`) is meant as the member it spells.
    const auto same_letters = std::ranges::find_if(members, [&](const std::string& member) {
      // Both sides are lowered, so `JSON` finds `json` whatever the case of the member itself.
      // `nearest` is asked only when no member has the same letters.
      return ascii_lower(member) == ascii_lower(match[1].str());
    });
    if (same_letters != members.end()) {
      first += " (did you mean " + *same_letters + "?)";
    } else if (const auto suggestion = nearest(match[1].str(), members)) {
      first += " (did you mean " + *suggestion + "?)";
    }
  }
  // `substr(end)` begins with the newline that ended the first line, or is empty if there was
  // none, so the rest follows as it was. The escaping comes last and so covers the quoted argument
  // as well.
  return display_lines("quorvel: error: " + first + message.substr(end));
}

// The message for a command line that failed to parse because of a mistyped command or long
// option, naming the nearest valid one; nothing when the failure lies elsewhere.
std::optional<std::string> mistyped(CLI::App& app, int argc, const char* const* argv) {
  // Goes through the arguments on its own, without the parser's state, since a failed parse need
  // not have reached the mistake. The first mistake from the left is the one reported.
  std::vector<std::string> commands;
  for (const CommandRow& row : kCommands) commands.emplace_back(row.name);
  // Null until a command has been seen. Up to then long options are checked against those of the
  // program, and afterwards against those of the command: in `check --fromat json` the typo is
  // compared with the options of `check`.
  CLI::App* command = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // What follows a bare `--` is positional, even if it starts with dashes.
    if (argument == "--") break;
    if (argument.starts_with("--")) {
      // Cuts `--format=json` down to `--format`. Without an equals sign `find` gives `npos` and
      // the whole argument is the name.
      const std::string_view name = argument.substr(0, argument.find('='));
      const std::vector<std::string> known = long_options(command ? command : &app);
      if (std::find(known.begin(), known.end(), name) == known.end()) {
        return unknown("option", name, known);
      }
    } else if (!command && !argument.starts_with("-")) {
      // The first word without a dash is taken for the command. Later ones are paths or option
      // values and are not looked at, and short options are passed over throughout.
      if (std::find(commands.begin(), commands.end(), argument) == commands.end()) {
        return unknown("command", argument, commands);
      }
      // `get_subcommand` throws on a name it does not know; the check above rules that out, as
      // `parse_cli` has added a subcommand for each row.
      command = app.get_subcommand(std::string(argument));
    }
  }
  // Tells the caller to use the parser's own message instead, as for a bad value or a missing
  // argument.
  return std::nullopt;
}

}  // namespace

std::variant<Cli, Outcome> parse_cli(int argc, const char* const* argv) {
  CLI::App app("pytest test-smell linter", "quorvel");
  // Has to come before the subcommands are added: each takes over the formatter its parent has at
  // that moment, and `guide` would otherwise print its short summary.
  app.formatter(std::make_shared<Formatter>());
  app.set_version_flag("-V,--version", "quorvel " QUORVEL_VERSION);
  // Exactly one command must be given; none at all makes the parse fail.
  app.require_subcommand(1);

  // Holds the functions that own the option records, so it must last until the parse is done and
  // the result has been read.
  std::vector<std::pair<CLI::App*, std::function<Cli()>>> declared;
  for (const CommandRow& row : kCommands) {
    CLI::App* command = app.add_subcommand(row.name, row.summary);
    declared.emplace_back(command, row.declare(command));
  }

  // With no arguments the user gets the full help on the error stream, rather than the parser's
  // complaint about a missing subcommand.
  if (argc <= 1) return Outcome{.out = "", .err = app.help(), .status = 2};

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // `--help` and `--version` also arrive here as exceptions, but with exit code 0. They are not
    // mistakes, so the search for a typo is skipped.
    if (error.get_exit_code() != 0) {
      if (auto message = mistyped(app, argc, argv)) {
        return Outcome{.out = "", .err = *message, .status = 2};
      }
    }
    std::ostringstream out, err;
    // `exit` does not end the program: it writes the help, the version or the error to the streams
    // given and returns the code.
    const int code = app.exit(error, out, err);
    if (code == 0) return Outcome{.out = out.str(), .err = display_lines(err.str()), .status = 0};
    // The library has different codes for different failures; they all become status 2 here, as in
    // the other error returns of this function.
    return Outcome{.out = out.str(), .err = parse_error(err.str()), .status = 2};
  }

  for (const auto& [command, parsed] : declared) {
    // At most one command can have parsed, so the first hit is the answer. Calling `parsed` copies
    // its record, now filled in, into the `Cli`.
    if (command->parsed()) return parsed();
  }
  // require_subcommand(1) lets no parse through without one.
  return Outcome{.out = "", .err = app.help(), .status = 2};
}

}  // namespace quorvel::cli

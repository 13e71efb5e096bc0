#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "docs/guide.h"
#include "reports/report.h"

namespace quorvel::cli {

enum class SummaryFormat { Text, Json };
using ::quorvel::GuideTopic;

// The targets of a scan, in the three ways they can be given.
struct Targets {
  std::vector<std::string> paths;
  std::optional<std::string> files_from;
  std::vector<std::string> files;
};

// The configuration of a scan as the command line adjusts it.
struct ScanSettings {
  std::optional<std::string> config;  // one configuration file for every file
  std::optional<std::vector<std::string>> select;
  std::vector<std::string> extend_select;
  std::vector<std::string> ignore;
  bool report_directives = false;
};

// Whether a scan reads and writes the cache of findings, and where it is.
struct CacheChoice {
  bool disabled = false;
  std::optional<std::string> directory;  // else QUORVEL_CACHE_DIR, the configuration's, the default
};

struct Check {
  Targets targets;
  ScanSettings settings;
  CacheChoice cache;
  const ReportFormat* format = &kReportFormats[0];
  std::optional<std::string> changed_lines;
  std::optional<std::string> baseline;      // else the configuration's, if any
  std::optional<std::string> display_root;  // else paths are shown against the first target
  bool show_settings = false;  // print the first target's configuration instead of linting
  bool show_files = false;     // print the files a run would lint instead of linting
};

struct Guide {
  std::optional<GuideTopic> topic;
};

struct ListRules {
  bool all = false;  // the rules that are off by default too
};

struct Explain {
  std::string code;
};

struct Stats {
  Targets targets;
  ScanSettings settings;
  CacheChoice cache;
  SummaryFormat format = SummaryFormat::Text;
  std::optional<std::string> baseline;
};

struct Overview {
  Targets targets;
  ScanSettings settings;
  CacheChoice cache;
  SummaryFormat format = SummaryFormat::Text;
  std::optional<std::string> baseline;
  std::optional<std::string> display_root;  // else paths are shown as discovered
};

// The `baseline` command; the name `Baseline` is the library's document.
struct BaselineCommand {
  Targets targets;
  ScanSettings settings;
  CacheChoice cache;
};

// Removes the cache of findings that a scan from the current directory uses.
struct Clean {
  std::optional<std::string> config;
  std::optional<std::string> cache_dir;
};

struct SuggestConfig {
  Targets targets;
  ScanSettings settings;
};

// The language server on standard input and output.
struct Server {};

// The parsed command line: exactly one command.
struct Cli {
  std::variant<Check, Guide, ListRules, Explain, Stats, Overview, BaselineCommand, SuggestConfig,
               Server, Clean>
      command;
};

// What a run leaves behind: the texts for standard output and error, and the status.
struct Outcome {
  std::string out;
  std::string err;
  int status = 0;
};

// The parsed command line, or the outcome of a help or version request or a parse error.
std::variant<Cli, Outcome> parse_cli(int argc, const char* const* argv);

}  // namespace quorvel::cli

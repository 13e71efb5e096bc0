#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/name_set.h"
#include "base/result.h"
#include "rules/rule_settings.h"

namespace quorvel {

// What `include` and `exclude` are matched against: a file's path relative to the target
// walked (a named file's path as written), or relative to the configuration file's folder,
// however the file was reached.
enum class GlobBase : std::uint8_t { Target, Configuration };

// The resolved settings of one run, read-only once built.
struct Config {
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  GlobBase globs_relative_to = GlobBase::Target;
  // Rules whose findings are left out of the files a glob matches, by the glob (matched
  // against the file's path relative to the configuration's folder), in file order.
  std::vector<std::pair<std::string, std::vector<std::string>>> per_file_ignores = {};
  NameSet disabled_rules;
  // Rules that are off unless asked for and are asked for here, those of `extend_rules` among
  // them.
  NameSet enabled_rules = {};
  // The families of rules switched on as a whole, such as "false-green", as written.
  std::vector<std::string> extend_rules = {};
  // Whether the suppression directives that silence nothing, name no rule or give no reason
  // are reported.
  bool report_directives = false;
  // Each rule's settings beyond `enabled`, in the record its rule declares.
  RuleSettings settings = {};
  // The baseline file that check applies, relative to the current directory.
  std::optional<std::filesystem::path> baseline;
  // The folder of the cache of findings, relative to the current directory; none for the
  // default place.
  std::optional<std::filesystem::path> cache_dir = std::nullopt;
  // The file the configuration was read from, as discovery formed its path; empty for the
  // defaults.
  std::filesystem::path file;
  // What the file holds that is not read: "FILE: unknown key `KEY` at line L, column C",
  // with a suggestion when a known key is close.
  std::vector<std::string> warnings = {};
};

class Rule;

// Whether `rule` runs under `config`: on by default or asked for, and not turned off.
bool runs_under(const Rule& rule, const Config& config);

// The configuration used when no configuration file applies.
Config default_config();

// The resolved configuration as TOML, every setting spelled out, as a configuration file
// would write it.
std::string format_config_toml(const Config& config);

// What the command line changes of every configuration of one run: `select` names every
// rule that runs, `extend_select` more, and `ignore` those that do not; `report_directives`
// reports the suppression directives that silence nothing, name no rule or give no reason.
struct RunOverrides {
  std::optional<std::vector<std::string>> select;
  std::vector<std::string> extend_select;
  std::vector<std::string> ignore;
  bool report_directives = false;
};

// Fails with "unknown rule code CODE" (and the nearest code) for a code no rule has.
Result<RunOverrides> check_run_overrides(RunOverrides overrides);

// `config` with what `overrides` changes.
void apply_run_overrides(Config& config, const RunOverrides& overrides);

// Configuration as written in a file; an absent key is an empty optional or no entry.
struct RawRules {
  // The `enabled` switch of each rule whose table sets it, by rule code.
  std::map<std::string, bool, std::less<>> enabled;
  // The other settings written, by "CODE.key".
  std::map<std::string, SettingValue, std::less<>> settings;
};

struct RawConfig {
  RawRules rules;
  std::optional<std::vector<std::string>> include;
  std::optional<std::vector<std::string>> exclude;
  std::optional<std::string> baseline;                   // relative to the configuration file
  std::optional<std::string> cache_dir = {};             // relative to the configuration file
  std::optional<std::string> globs_relative_to;          // "target" or "configuration"
  std::optional<std::vector<std::string>> extend_rules;  // names of rule families
  std::vector<std::pair<std::string, std::vector<std::string>>> per_file_ignores = {};
  // The keys no setting has, as "unknown key `KEY` at line L, column C" and a suggestion,
  // and the values that can match nothing, where each is and why.
  std::vector<std::string> unknown_keys;
};

// `raw` with every absent setting defaulted, and each string of a rule's setting kept as
// its row keeps it.
Config resolve_config(const RawConfig& raw);

// The configuration that the text of a quorvel.toml named `file` holds. Fails with
// "parsing {file}: {cause}".
Result<Config> parse_config_text(std::string_view text, const std::string& file);

// Where configuration discovery starts for `first_target`: its parent directory when it
// is a regular file (the empty path for a bare file name), else the target itself.
std::filesystem::path config_start_path(const std::filesystem::path& first_target);

// The configuration that applies at `start`: the nearest quorvel.toml, or pyproject.toml
// with a [tool.quorvel] table, found by dropping one component of `start` at a time
// without consulting the file system; the defaults when there is none. Fails with
// "reading {file}: {cause}" or "parsing {file}: {cause}".
Result<Config> load_config(const std::filesystem::path& start);

// The configuration held by the files of `dir`: its quorvel.toml, else its pyproject.toml's
// [tool.quorvel] table; none when neither holds any. `file` is set to the file that holds it
// or that could not be read or parsed.
Result<std::optional<Config>> config_in_directory(const std::string& dir,
                                                  std::filesystem::path& file);

// The configuration of the file `file`, a quorvel.toml or a pyproject.toml with a
// [tool.quorvel] table, named by the user rather than found.
Result<Config> load_config_file(const std::filesystem::path& file);

// What the configuration walk of `load_config` settles on: the file it stops at (the one
// holding the configuration, or the one that could not be read or parsed; empty when the
// defaults apply) and the configuration or the failure.
struct FoundConfig {
  std::filesystem::path file;
  Result<Config> config;
};
FoundConfig find_config(const std::filesystem::path& start);

}  // namespace quorvel

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/name_set.h"
#include "base/result.h"

namespace quorvel {

// The assertion helpers recognised without configuration.
inline constexpr std::array<std::string_view, 32> kBuiltinAssertHelpers = {
    "assertEqual",       "assertNotEqual",       "assertTrue",          "assertFalse",
    "assertIs",          "assertIsNot",          "assertIsNone",        "assertIsNotNone",
    "assertIn",          "assertNotIn",          "assertIsInstance",    "assertNotIsInstance",
    "assertRaises",      "assertRaisesRegex",    "assertWarns",         "assertWarnsRegex",
    "assertAlmostEqual", "assertNotAlmostEqual", "assertGreater",       "assertGreaterEqual",
    "assertLess",        "assertLessEqual",      "assertRegex",         "assertNotRegex",
    "assertCountEqual",  "assertListEqual",      "assertTupleEqual",    "assertDictEqual",
    "assertSetEqual",    "assertMultiLineEqual", "assertSequenceEqual", "fail",
};

// Callees that only parse the literal they are given and never open it.
inline constexpr std::array<std::string_view, 7> kBuiltinPureCallees = {
    "urlparse", "urlsplit", "urljoin", "urldefrag", "PurePath", "PurePosixPath", "PureWindowsPath",
};

// Which absolute paths QV005 reports: every one, or only those that name a place on the
// machine (a system or user root, or the argument of a file call).
enum class AbsolutePaths : std::uint8_t { Any, System };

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
  // Rules that are off unless asked for and are asked for here.
  NameSet enabled_rules = {};
  // Whether the suppression directives that silence nothing, name no rule or give no reason
  // are reported.
  bool report_directives = false;
  NameSet assert_helpers;
  // Tests that take one of these fixtures are not checked for an assertion.
  NameSet exempt_fixtures;
  std::size_t qv004_max_asserts = 4;
  std::vector<std::string> allowed_prefixes;  // never holds an empty string
  // Lower-case host names, each without trailing dots, whose URLs (and their subdomains')
  // are test data.
  std::vector<std::string> allowed_hosts;
  AbsolutePaths absolute_paths = AbsolutePaths::Any;
  // Whether docstrings are examined like any other literal.
  bool docstrings = true;
  NameSet pure_callees;
  std::size_t qv006_max_patches = 3;
  std::size_t qv008_max_patches = 3;
  // The baseline file that check applies, relative to the current directory.
  std::optional<std::filesystem::path> baseline;
  // The file the configuration was read from, as discovery formed its path; empty for the
  // defaults.
  std::filesystem::path file;
  // What the file holds that is not read: "FILE: unknown key `KEY` at line L, column C",
  // with a suggestion when a known key is close.
  std::vector<std::string> warnings = {};
};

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

// A value written for a rule's setting beyond `enabled`, of the type its `Config` field takes.
using RawSettingValue = std::variant<std::uint64_t, std::vector<std::string>, std::string, bool>;

// Configuration as written in a file; an absent key is an empty optional or no entry.
struct RawRules {
  // The `enabled` switch of each rule whose table sets it, by rule code.
  std::map<std::string, bool, std::less<>> enabled;
  // The other settings written, by "CODE.key".
  std::map<std::string, RawSettingValue, std::less<>> settings;
};

struct RawConfig {
  RawRules rules;
  std::optional<std::vector<std::string>> include;
  std::optional<std::vector<std::string>> exclude;
  std::optional<std::string> baseline;           // relative to the configuration file
  std::optional<std::string> globs_relative_to;  // "target" or "configuration"
  std::vector<std::pair<std::string, std::vector<std::string>>> per_file_ignores = {};
  // The keys no setting has, as "unknown key `KEY` at line L, column C" and a suggestion,
  // and the values that can match nothing, where each is and why.
  std::vector<std::string> unknown_keys;
};

// A rule's setting beyond `enabled`, named as in the rule's table.
struct RuleSettingName {
  std::string_view code;
  std::string_view key;
};

// Every rule's settings beyond `enabled`, in the order they are read.
std::vector<RuleSettingName> rule_setting_names();

// `raw` with every absent field defaulted: the built-in helper and callee names always
// kept, empty allowed prefixes dropped, allowed hosts lower-cased without trailing dots.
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

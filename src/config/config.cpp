#include "config/config.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/file_system.h"
#include "base/nearest.h"
#include "config/toml.h"
#include "discovery/glob.h"
#include "discovery/path_order.h"
#include "rules/registry.h"
#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel {

namespace {

std::string_view without_trailing_dots(std::string_view host) {
  while (host.ends_with('.')) host.remove_suffix(1);
  return host;
}

}  // namespace

Config default_config() {
  Config config;
  config.include = {"tests/**/*.py", "**/test_*.py", "**/*_test.py", "**/conftest.py"};
  config.exclude = {"**/fixtures/**"};
  config.assert_helpers.insert(kBuiltinAssertHelpers.begin(), kBuiltinAssertHelpers.end());
  config.pure_callees.insert(kBuiltinPureCallees.begin(), kBuiltinPureCallees.end());
  return config;
}

std::filesystem::path config_start_path(const std::filesystem::path& first_target) {
  return quorvel::is_regular_file(first_target) ? first_target.parent_path() : first_target;
}

namespace {

std::string position(const toml::source_region& source) {
  return "line " + std::to_string(source.begin.line) + ", column " +
         std::to_string(source.begin.column);
}

std::string_view type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a float";
    case toml::node_type::boolean:
      return "a boolean";
    default:
      return "a date or time";
  }
}

// What a value read from configuration must be, when it is not that; nothing when it is.
using ValueCheck = std::optional<std::string_view> (*)(std::string_view value);

// The system takes a path up to its first NUL, so a path holding one would name another file.
std::optional<std::string_view> path_text(std::string_view value) {
  if (value.empty()) return "a non-empty string";
  if (value.find('\0') != std::string_view::npos) return "a path without a NUL character";
  return std::nullopt;
}

std::optional<std::string_view> rule_code_text(std::string_view value) {
  const bool known = std::ranges::any_of(
      rule_registry(), [&](const Rule* rule) { return rule->code() == ascii_upper(value); });
  if (known) return std::nullopt;
  return "the code of a rule, such as \"QV005\"";
}

std::optional<std::string_view> globs_base_text(std::string_view value) {
  if (value == "target" || value == "configuration") return std::nullopt;
  return "\"target\" or \"configuration\"";
}

// A host is compared without its trailing dots, and these characters cannot be part of one
// as the URL test takes it apart.
std::optional<std::string_view> host_name(std::string_view value) {
  if (without_trailing_dots(value).empty() ||
      value.find_first_of("/:@") != std::string_view::npos) {
    return "a host name, not empty and without \"/\", \":\" or \"@\"";
  }
  return std::nullopt;
}

std::optional<std::string_view> absolute_paths_choice(std::string_view value) {
  if (value != "any" && value != "system") return "\"any\" or \"system\"";
  return std::nullopt;
}

// Maps TOML tables onto the Raw records, keeping the first mismatch it meets. Keys the
// records do not name are never looked at.
class RawReader {
 public:
  // The table under `key`, or null when the key is absent or on a mismatch.
  const toml::table* table(const toml::table& parent, std::string_view scope, std::string_view key,
                           std::string_view shape) {
    const toml::node* node = parent.get(key);
    if (node == nullptr || problem) return nullptr;
    if (const toml::table* table = node->as_table()) return table;
    mismatch(*node, scope, key, shape);
    return nullptr;
  }

  void boolean(const toml::table& parent, std::string_view scope, std::string_view key,
               std::optional<bool>& out) {
    const toml::node* node = parent.get(key);
    if (node == nullptr || problem) return;
    if (const auto* value = node->as_boolean()) {
      out = value->get();
    } else {
      mismatch(*node, scope, key, "a boolean");
    }
  }

  // A sequence of strings, each of which `check` accepts when there is a check.
  void strings(const toml::table& parent, std::string_view scope, std::string_view key,
               std::optional<std::vector<std::string>>& out, ValueCheck check = nullptr) {
    const toml::node* node = parent.get(key);
    if (node == nullptr || problem) return;
    const toml::array* array = node->as_array();
    if (array == nullptr) return mismatch(*node, scope, key, "a sequence of strings");
    std::vector<std::string> values;
    for (const toml::node& element : *array) {
      const auto* text = element.as_string();
      if (text == nullptr) return mismatch(element, scope, key, "a string in the sequence");
      if (check != nullptr) {
        if (const std::optional<std::string_view> expected = check(text->get())) {
          return invalid(element, scope, key, *expected);
        }
      }
      values.push_back(text->get());
    }
    out = std::move(values);
  }

  // A string that `check` accepts.
  void text(const toml::table& parent, std::string_view scope, std::string_view key,
            std::optional<std::string>& out, ValueCheck check) {
    const toml::node* node = parent.get(key);
    if (node == nullptr || problem) return;
    const auto* value = node->as_string();
    if (value == nullptr) return mismatch(*node, scope, key, "a string");
    if (const std::optional<std::string_view> expected = check(value->get())) {
      return invalid(*node, scope, key, *expected);
    }
    out = value->get();
  }

  void count(const toml::table& parent, std::string_view scope, std::string_view key,
             std::optional<std::uint64_t>& out) {
    const toml::node* node = parent.get(key);
    if (node == nullptr || problem) return;
    const auto* value = node->as_integer();
    if (value == nullptr) return mismatch(*node, scope, key, "a non-negative integer");
    if (value->get() < 0) return invalid(*node, scope, key, "a non-negative integer");
    out = static_cast<std::uint64_t>(value->get());
  }

  std::optional<std::string> problem;

 private:
  void mismatch(const toml::node& node, std::string_view scope, std::string_view key,
                std::string_view expected) {
    problem = "invalid type " + std::string(type_name(node)) + " for `" + std::string(scope) +
              std::string(key) + "` at " + position(node.source()) + ": expected " +
              std::string(expected);
  }

  // The value is shown as TOML writes it, a string as a basic string whose control
  // characters are escaped.
  void invalid(const toml::node& node, std::string_view scope, std::string_view key,
               std::string_view expected) {
    std::ostringstream value;
    value << toml::toml_formatter(node, toml::format_flags::none);
    problem = "invalid value " + value.str() + " for `" + std::string(scope) + std::string(key) +
              "` at " + position(node.source()) + ": expected " + std::string(expected);
  }
};

using CountField = std::size_t Config::*;
using NamesField = NameSet Config::*;
using ListField = std::vector<std::string> Config::*;
using BooleanField = bool Config::*;
using AbsolutePathsField = AbsolutePaths Config::*;

// A rule's setting beyond `enabled`: its key in the rule's table and the `Config` field it
// fills. The field's type says what the key must hold (a count, strings, a boolean, or one of
// a few words), and its value in a default `Config` is the setting's default. Strings can
// have each a check and a way of being kept: read into a name set, they are added to what the
// set holds already.
struct RuleSetting {
  std::string_view code;
  std::string_view key;
  std::variant<CountField, NamesField, ListField, BooleanField, AbsolutePathsField> field;
  ValueCheck check = nullptr;
  // The string kept in a list for one written; none drops it.
  std::optional<std::string> (*kept)(std::string_view value) = nullptr;
  // Why a string of a list, valid as it is, can match nothing; none when it can.
  std::optional<std::string_view> (*matches_nothing)(std::string_view value) = nullptr;
};

// An empty prefix would match every literal.
std::optional<std::string> non_empty(std::string_view prefix) {
  if (prefix.empty()) return std::nullopt;
  return std::string(prefix);
}

// Hosts are compared in lower case and without trailing dots.
std::optional<std::string> host_key(std::string_view host) {
  return ascii_lower(without_trailing_dots(host));
}

// A host is compared whole with a URL's, so a character no host name holds matches nothing.
std::optional<std::string_view> no_host(std::string_view host) {
  const bool odd = std::ranges::any_of(host, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && !std::isalnum(byte) && c != '.' && c != '-' && c != '_';
  });
  if (odd) return "a host name holds no such character (entries are names, not patterns)";
  return std::nullopt;
}

std::optional<std::string_view> no_fixture(std::string_view name) {
  if (name.empty()) return "no fixture has an empty name";
  return std::nullopt;
}

// Each rule's settings in the order they are read.
const RuleSetting kRuleSettings[] = {
    {"QV003", "extra_helpers", &Config::assert_helpers},
    {"QV003", "exempt_fixtures", &Config::exempt_fixtures, nullptr, nullptr, no_fixture},
    {"QV004", "max_asserts", &Config::qv004_max_asserts},
    {"QV005", "allowed_prefixes", &Config::allowed_prefixes, nullptr, non_empty},
    {"QV005", "extra_pure_callees", &Config::pure_callees},
    {"QV005", "allowed_hosts", &Config::allowed_hosts, host_name, host_key, no_host},
    {"QV005", "absolute_paths", &Config::absolute_paths, absolute_paths_choice},
    {"QV005", "docstrings", &Config::docstrings},
    {"QV006", "max_patches", &Config::qv006_max_patches},
    {"QV008", "max_patches", &Config::qv008_max_patches},
};

std::string setting_name(const RuleSetting& setting) {
  return std::string(setting.code) + "." + std::string(setting.key);
}

// Reads `setting` from its rule's `table` into `raw`, when the table has it.
void read_setting(RawReader& reader, const toml::table& table, std::string_view scope,
                  const RuleSetting& setting, RawRules& raw) {
  const auto keep = [&](auto& value) {
    if (value) raw.settings.emplace(setting_name(setting), std::move(*value));
  };
  if (std::holds_alternative<CountField>(setting.field)) {
    std::optional<std::uint64_t> count;
    reader.count(table, scope, setting.key, count);
    keep(count);
  } else if (std::holds_alternative<BooleanField>(setting.field)) {
    std::optional<bool> boolean;
    reader.boolean(table, scope, setting.key, boolean);
    keep(boolean);
  } else if (std::holds_alternative<AbsolutePathsField>(setting.field)) {
    std::optional<std::string> text;
    reader.text(table, scope, setting.key, text, setting.check);
    keep(text);
  } else {
    std::optional<std::vector<std::string>> strings;
    reader.strings(table, scope, setting.key, strings, setting.check);
    keep(strings);
  }
}

// Puts a value read for `setting` into its field of `config`.
void apply_setting(const RuleSetting& setting, const RawSettingValue& value, Config& config) {
  if (const auto* count = std::get_if<CountField>(&setting.field)) {
    config.*(*count) = static_cast<std::size_t>(std::get<std::uint64_t>(value));
  } else if (const auto* boolean = std::get_if<BooleanField>(&setting.field)) {
    config.*(*boolean) = std::get<bool>(value);
  } else if (const auto* paths = std::get_if<AbsolutePathsField>(&setting.field)) {
    config.*(*paths) =
        std::get<std::string>(value) == "system" ? AbsolutePaths::System : AbsolutePaths::Any;
  } else if (const auto* names = std::get_if<NamesField>(&setting.field)) {
    const auto& strings = std::get<std::vector<std::string>>(value);
    (config.*(*names)).insert(strings.begin(), strings.end());
  } else {
    std::vector<std::string>& list = config.*std::get<ListField>(setting.field);
    for (const std::string& written : std::get<std::vector<std::string>>(value)) {
      if (std::optional<std::string> kept = setting.kept ? setting.kept(written) : written) {
        list.push_back(std::move(*kept));
      }
    }
  }
}

// What a rule's table was expected to be, as a type mismatch reports it: the record of its
// settings, or the record of `enabled` alone for a rule without any.
std::string rule_table_shape(std::string_view code) {
  const bool has_settings = std::ranges::any_of(
      kRuleSettings, [&](const RuleSetting& setting) { return setting.code == code; });
  if (!has_settings) return "struct RawRuleCommon";
  return "struct RawQv" + std::string(code.substr(2));
}

// Notes each key of `table` that `known` does not hold: a typo would otherwise leave a setting
// silently at its default. A close known key is suggested, or for rule codes, which differ by
// a digit, only one that differs in case.
void note_unknown_keys(const toml::table& table, std::string_view scope,
                       const std::vector<std::string>& known, std::vector<std::string>& notes,
                       bool codes = false) {
  for (const auto& [key, node] : table) {
    if (std::ranges::find(known, key.str()) != known.end()) continue;
    std::string note = "unknown key `" + std::string(scope) + std::string(key.str()) + "` at " +
                       position(key.source());
    std::optional<std::string> close;
    if (!codes) {
      close = nearest(key.str(), known);
    } else if (std::ranges::find(known, ascii_upper(key.str())) != known.end()) {
      close = ascii_upper(key.str());
    }
    if (close) note += " (did you mean `" + std::string(scope) + *close + "`?)";
    notes.push_back(std::move(note));
  }
}

// Notes, for the strings of a list setting that can match nothing, where each is and why.
void note_values_matching_nothing(const toml::table& table, std::string_view scope,
                                  const RuleSetting& setting, std::vector<std::string>& notes) {
  if (setting.matches_nothing == nullptr) return;
  const toml::array* values = table[setting.key].as_array();
  if (values == nullptr) return;
  for (const toml::node& element : *values) {
    const auto* text = element.as_string();
    if (text == nullptr) continue;
    if (const std::optional<std::string_view> why = setting.matches_nothing(text->get())) {
      notes.push_back("`\"" + text->get() + "\"` in `" + std::string(scope) +
                      std::string(setting.key) + "` at " + position(element.source()) +
                      " matches nothing: " + std::string(*why));
    }
  }
}

RawConfig read_raw_config(RawReader& reader, const toml::table& document, std::string scope) {
  RawConfig raw;
  reader.strings(document, scope, "include", raw.include);
  reader.strings(document, scope, "exclude", raw.exclude);
  reader.text(document, scope, "baseline", raw.baseline, path_text);
  reader.text(document, scope, "globs_relative_to", raw.globs_relative_to, globs_base_text);
  if (const toml::table* ignores =
          reader.table(document, scope, "per_file_ignores", "a table of globs and rule codes")) {
    const std::string inner = scope + "per_file_ignores.";
    for (const auto& [glob, node] : *ignores) {
      std::optional<std::vector<std::string>> codes;
      reader.strings(*ignores, inner, glob.str(), codes, rule_code_text);
      if (reader.problem) break;
      if (const Result<Glob> compiled = compile_glob(glob.str()); !compiled) {
        reader.problem = "invalid glob `" + std::string(glob.str()) + "` in `" +
                         inner.substr(0, inner.size() - 1) + "` at " + position(glob.source()) +
                         ": " + compiled.error().text();
        break;
      }
      raw.per_file_ignores.emplace_back(std::string(glob.str()), std::move(*codes));
    }
  }
  note_unknown_keys(
      document, scope,
      {"include", "exclude", "baseline", "globs_relative_to", "per_file_ignores", "rules"},
      raw.unknown_keys);
  const toml::table* rules = reader.table(document, scope, "rules", "struct RawRules");
  if (rules == nullptr) return raw;

  scope += "rules.";
  std::vector<std::string> codes;
  for (const Rule* rule : rule_registry()) codes.emplace_back(rule->code());
  note_unknown_keys(*rules, scope, codes, raw.unknown_keys, true);
  for (const Rule* rule : rule_registry()) {
    const std::string_view code = rule->code();
    const toml::table* table = reader.table(*rules, scope, code, rule_table_shape(code));
    if (table == nullptr) continue;
    const std::string inner = scope + std::string(code) + ".";
    std::optional<bool> enabled;
    reader.boolean(*table, inner, "enabled", enabled);
    if (enabled) raw.rules.enabled.emplace(code, *enabled);
    std::vector<std::string> keys = {"enabled"};
    for (const RuleSetting& setting : kRuleSettings) {
      if (setting.code == code) keys.emplace_back(setting.key);
    }
    note_unknown_keys(*table, inner, keys, raw.unknown_keys);
    for (const RuleSetting& setting : kRuleSettings) {
      if (setting.code != code) continue;
      read_setting(reader, *table, inner, setting, raw.rules);
      note_values_matching_nothing(*table, inner, setting, raw.unknown_keys);
    }
  }
  return raw;
}

std::unexpected<Error> parse_failure(const std::string& file, std::string cause) {
  return std::unexpected(Error{{"parsing " + file, std::move(cause)}});
}

Result<toml::table> parse_toml(std::string_view text, const std::string& file) {
  try {
    return toml::parse(text, file);
  } catch (const toml::parse_error& error) {
    return parse_failure(file,
                         std::string(error.description()) + " at " + position(error.source()));
  }
}

Result<toml::table> read_toml(const std::string& file) {
  Result<std::string> text = read_regular_file(file);
  if (!text) return with_context("reading " + file, std::move(text.error()));
  if (!is_valid_utf8(*text)) {
    return std::unexpected(Error{{"reading " + file, "stream did not contain valid UTF-8"}});
  }
  return parse_toml(*text, file);
}

// `raw` resolved, its baseline path taken relative to the directory of `file`.
Config resolve_config_of(const RawConfig& raw, const std::string& file) {
  Config config = resolve_config(raw);
  config.file = file;
  for (const std::string& unknown : raw.unknown_keys)
    config.warnings.push_back(file + ": " + unknown);
  if (config.baseline)
    config.baseline = std::filesystem::path(file).parent_path() / *config.baseline;
  return config;
}

Result<Config> config_from(const toml::table& document, const std::string& file) {
  RawReader reader;
  const RawConfig raw = read_raw_config(reader, document, "");
  if (reader.problem) return parse_failure(file, *reader.problem);
  return resolve_config_of(raw, file);
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return dir.ends_with('/') ? dir + std::string(name) : dir + "/" + std::string(name);
}

}  // namespace

Config resolve_config(const RawConfig& raw) {
  Config config = default_config();
  if (raw.include) config.include = *raw.include;
  if (raw.exclude) config.exclude = *raw.exclude;
  for (const auto& [code, enabled] : raw.rules.enabled) {
    (enabled ? config.enabled_rules : config.disabled_rules).emplace(code);
  }
  for (const RuleSetting& setting : kRuleSettings) {
    const auto value = raw.rules.settings.find(setting_name(setting));
    if (value != raw.rules.settings.end()) apply_setting(setting, value->second, config);
  }
  if (raw.baseline) config.baseline = *raw.baseline;
  if (raw.globs_relative_to == "configuration") config.globs_relative_to = GlobBase::Configuration;
  for (const auto& [glob, codes] : raw.per_file_ignores) {
    std::vector<std::string> upper;
    for (const std::string& code : codes) upper.push_back(ascii_upper(code));
    config.per_file_ignores.emplace_back(glob, std::move(upper));
  }
  return config;
}

Result<RunOverrides> check_run_overrides(RunOverrides overrides) {
  std::vector<std::string> codes;
  for (const Rule* rule : rule_registry()) codes.emplace_back(rule->code());
  std::vector<std::string*> named;
  if (overrides.select) {
    for (std::string& code : *overrides.select) named.push_back(&code);
  }
  for (std::string& code : overrides.extend_select) named.push_back(&code);
  for (std::string& code : overrides.ignore) named.push_back(&code);
  for (std::string* code : named) {
    // Codes are taken in any case, as `explain` takes them.
    *code = ascii_upper(*code);
    if (std::ranges::find(codes, *code) != codes.end()) continue;
    std::string message = "unknown rule code " + *code;
    if (const std::optional<std::string> close = nearest(*code, codes)) {
      message += " (did you mean " + *close + "?)";
    }
    return fail(std::move(message));
  }
  return overrides;
}

void apply_run_overrides(Config& config, const RunOverrides& overrides) {
  config.report_directives = config.report_directives || overrides.report_directives;
  if (overrides.select) {
    config.enabled_rules.clear();
    config.disabled_rules.clear();
    for (const Rule* rule : rule_registry()) config.disabled_rules.emplace(rule->code());
    for (const std::string& code : *overrides.select) {
      config.disabled_rules.erase(code);
      config.enabled_rules.insert(code);
    }
  }
  for (const std::string& code : overrides.extend_select) {
    config.disabled_rules.erase(code);
    config.enabled_rules.insert(code);
  }
  for (const std::string& code : overrides.ignore) {
    config.enabled_rules.erase(code);
    config.disabled_rules.insert(code);
  }
}

namespace {

toml::array toml_strings(std::vector<std::string> values, bool sort) {
  if (sort) std::ranges::sort(values);
  toml::array array;
  for (std::string& value : values) array.push_back(std::move(value));
  return array;
}

}  // namespace

std::string format_config_toml(const Config& config) {
  toml::table root;
  root.insert("include", toml_strings(config.include, false));
  root.insert("exclude", toml_strings(config.exclude, false));
  root.insert("globs_relative_to",
              config.globs_relative_to == GlobBase::Configuration ? "configuration" : "target");
  if (config.baseline) root.insert("baseline", config.baseline->string());
  toml::table ignores;
  for (const auto& [glob, codes] : config.per_file_ignores) {
    ignores.insert(glob, toml_strings(codes, false));
  }
  root.insert("per_file_ignores", std::move(ignores));
  toml::table rules;
  for (const Rule* rule : rule_registry()) {
    const std::string code(rule->code());
    toml::table table;
    table.insert("enabled", runs_under(*rule, config));
    for (const RuleSetting& setting : kRuleSettings) {
      if (setting.code != rule->code()) continue;
      std::visit(
          [&](auto field) {
            using Field = decltype(field);
            const auto& value = config.*field;
            if constexpr (std::is_same_v<Field, CountField>) {
              table.insert(setting.key, static_cast<std::int64_t>(value));
            } else if constexpr (std::is_same_v<Field, NamesField>) {
              table.insert(
                  setting.key,
                  toml_strings(std::vector<std::string>(value.begin(), value.end()), true));
            } else if constexpr (std::is_same_v<Field, ListField>) {
              table.insert(setting.key, toml_strings(value, false));
            } else if constexpr (std::is_same_v<Field, BooleanField>) {
              table.insert(setting.key, value);
            } else {
              table.insert(setting.key, value == AbsolutePaths::System ? "system" : "any");
            }
          },
          setting.field);
    }
    rules.insert(code, std::move(table));
  }
  root.insert("rules", std::move(rules));
  std::ostringstream out;
  out << toml::toml_formatter(root);
  return out.str() + "\n";
}

std::vector<RuleSettingName> rule_setting_names() {
  std::vector<RuleSettingName> names;
  for (const RuleSetting& setting : kRuleSettings) names.push_back({setting.code, setting.key});
  return names;
}

Result<Config> parse_config_text(std::string_view text, const std::string& file) {
  if (!is_valid_utf8(text)) return parse_failure(file, "stream did not contain valid UTF-8");
  Result<toml::table> document = parse_toml(text, file);
  if (!document) return std::unexpected(std::move(document.error()));
  return config_from(*document, file);
}

namespace {

// The configuration that the file `name` holds: a quorvel.toml's whole document, or a
// pyproject.toml's [tool.quorvel] table, none when it has none.
Result<std::optional<Config>> config_of_file(const std::string& name) {
  Result<toml::table> document = read_toml(name);
  if (!document) return std::unexpected(std::move(document.error()));
  if (std::filesystem::path(name).filename() != "pyproject.toml") {
    Result<Config> config = config_from(*document, name);
    if (!config) return std::unexpected(std::move(config.error()));
    return std::optional<Config>(std::move(*config));
  }
  RawReader reader;
  const toml::table* tool = reader.table(*document, "", "tool", "struct PyprojectTool");
  const toml::table* quorvel =
      tool == nullptr ? nullptr : reader.table(*tool, "tool.", "quorvel", "struct RawConfig");
  if (reader.problem) return parse_failure(name, *reader.problem);
  if (quorvel == nullptr) return std::optional<Config>();
  const RawConfig raw = read_raw_config(reader, *quorvel, "tool.quorvel.");
  if (reader.problem) return parse_failure(name, *reader.problem);
  return std::optional<Config>(resolve_config_of(raw, name));
}

}  // namespace

Result<std::optional<Config>> config_in_directory(const std::string& dir,
                                                  std::filesystem::path& file) {
  for (const std::string_view candidate : {"quorvel.toml", "pyproject.toml"}) {
    std::string name = join(dir, candidate);
    if (!is_regular_file(name)) continue;
    file = name;
    Result<std::optional<Config>> held = config_of_file(name);
    if (held && !*held) file.clear();
    return held;
  }
  return std::optional<Config>();
}

Result<Config> load_config_file(const std::filesystem::path& file) {
  if (!quorvel::is_regular_file(file)) {
    return fail("reading " + file.string() + ": not a regular file, or not there");
  }
  Result<std::optional<Config>> held = config_of_file(file.native());
  if (!held) return std::unexpected(std::move(held.error()));
  if (!*held) return fail(file.string() + " has no [tool.quorvel] table");
  return std::move(**held);
}

FoundConfig find_config(const std::filesystem::path& start) {
  FoundConfig found{.file = {}, .config = default_config()};
  find_upward(
      start, [](const std::filesystem::path&) { return false; },
      [&](const std::filesystem::path& dir) {
        Result<std::optional<Config>> held = config_in_directory(dir.native(), found.file);
        if (!held) {
          found.config = std::unexpected(std::move(held.error()));
          return true;
        }
        if (!*held) return false;
        found.config = std::move(**held);
        return true;
      });
  return found;
}

Result<Config> load_config(const std::filesystem::path& start) {
  return std::move(find_config(start).config);
}

}  // namespace quorvel

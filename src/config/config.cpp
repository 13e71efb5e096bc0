/*
 * Turns TOML configuration, either a whole quorvel.toml or the [tool.quorvel] table of a
 * pyproject.toml, into resolved settings, and writes resolved settings back as TOML. A document is
 * parsed, then read key by key through the kTopLevelKeys table into a RawConfig of optional
 * values, and resolve_config lays those over the defaults. One RawReader carries the first problem
 * through a whole reading and turns later reads into no-ops, so its `problem` must be checked
 * before the raw record is used. Unknown keys do not fail the reading; they travel as notes and
 * end up in the configuration's warnings. The upward search stops at the first directory that
 * yields a configuration or an error, and command-line overrides are applied afterwards, once
 * check_run_overrides has normalised their codes.
 */
#include "config/config.h"

#include <algorithm>
#include <array>
#include <span>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/file_system.h"
#include "base/nearest.h"
#include "config/toml.h"
#include "rules/registry.h"
#include "text/glob.h"
#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel {

// The rule sets stay empty here, so runs_under falls back on each rule's own default. A
// configuration that gives `include` or `exclude` replaces the list whole; it does not add to it.
Config default_config() {
  Config config;
  config.include = {"tests/**/*.py", "**/test_*.py", "**/*_test.py", "**/conftest.py"};
  config.exclude = {"**/fixtures/**"};
  return config;
}

// Disabling wins over enabling: a code may stand in both sets, as when `extend_rules` switches a
// family on and the rule's own table says `enabled = false`, and the rule then does not run.
bool runs_under(const Rule& rule, const Config& config) {
  return (rule.default_enabled() || config.enabled_rules.contains(rule.code())) &&
         !config.disabled_rules.contains(rule.code());
}

// A target that is not a regular file, including one that does not exist, is returned unchanged as
// the place to start. A bare file name such as test_a.py gives an empty path, which join turns
// into a name relative to the current directory.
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

// The system takes a path up to its first NUL, so a path holding one would name another file.
std::optional<std::string_view> path_text(std::string_view value) {
  // The checks here return nothing when the value is accepted, and otherwise the words that follow
  // "expected" in the message. The texts are literals, so the views stay valid after the return.
  if (value.empty()) return "a non-empty string";
  if (value.find('\0') != std::string_view::npos) return "a path without a NUL character";
  return std::nullopt;
}

// Accepts a code in either case by comparing its upper-case form, but does not change the value:
// resolve_config does the upper-casing later, when it copies the codes of `per_file_ignores`.
std::optional<std::string_view> rule_code_text(std::string_view value) {
  const bool known = std::ranges::any_of(
      rule_registry(), [&](const Rule* rule) { return rule->code() == ascii_upper(value); });
  if (known) return std::nullopt;
  return "the code of a rule, such as \"QV005\"";
}

// Unlike rule codes, family names must match exactly, case included, because resolve_config
// compares them with rule->family() as they were written.
std::optional<std::string_view> family_text(std::string_view value) {
  const std::vector<std::string_view> families = rule_families();
  if (std::ranges::find(families, value) != families.end()) return std::nullopt;
  return "the name of a family of rules, such as \"false-green\"";
}

// Maps TOML tables onto the Raw records, keeping the first mismatch it meets. Keys the
// records do not name are never looked at.
class RawReader {
 public:
  // The table under `key`, or null when the key is absent or on a mismatch.
  const toml::table* table(const toml::table& parent, std::string_view scope, std::string_view key,
                           std::string_view shape) {
    const toml::node* node = parent.get(key);
    // Null stands for three cases: an absent key, a wrong type found now, and a problem met
    // earlier. A caller that must tell them apart looks at `problem`, as config_of_file does.
    if (node == nullptr || problem) return nullptr;
    if (const toml::table* table = node->as_table()) return table;
    mismatch(*node, scope, key, shape);
    return nullptr;
  }

  // Leaves `out` untouched when the key is absent, so that "not given" stays distinct from an
  // explicit false. The other readers of values keep the same rule.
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
    // The strings are gathered aside and handed over only after the last one has passed, so a bad
    // element never leaves a partial list in `out`. An empty array does set `out`, to an empty
    // list, which then replaces a default instead of keeping it.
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

  // One of `words`.
  void choice(const toml::table& parent, std::string_view scope, std::string_view key,
              std::optional<std::string>& out, std::span<const std::string_view> words) {
    const toml::node* node = parent.get(key);
    if (node == nullptr || problem) return;
    const auto* value = node->as_string();
    if (value == nullptr) return mismatch(*node, scope, key, "a string");
    if (std::ranges::find(words, value->get()) == words.end()) {
      std::string expected;
      for (std::size_t i = 0; i < words.size(); ++i) {
        // The last word is joined with "or" and the earlier ones with commas. For three words, i =
        // 1 gives ", " and i = 2 gives " or ", as in "a", "b" or "c"; two words get only the "or".
        if (i > 0) expected += i + 1 == words.size() ? " or " : ", ";
        expected.append(1, '"').append(words[i]).append(1, '"');
      }
      return invalid(*node, scope, key, expected);
    }
    out = value->get();
  }

  void count(const toml::table& parent, std::string_view scope, std::string_view key,
             std::optional<std::uint64_t>& out) {
    const toml::node* node = parent.get(key);
    if (node == nullptr || problem) return;
    const auto* value = node->as_integer();
    if (value == nullptr) return mismatch(*node, scope, key, "a non-negative integer");
    // TOML integers are signed 64-bit, so once negatives are refused the cast below cannot change
    // the value. Zero is accepted.
    if (value->get() < 0) return invalid(*node, scope, key, "a non-negative integer");
    out = static_cast<std::uint64_t>(value->get());
  }

  // The first problem met, ready to be shown as the cause of a failure. While it is set, each
  // reading method returns before touching its output, so it is not overwritten by a later one,
  // and values read before it must not be used.
  std::optional<std::string> problem;

 private:
  // Reports a value of the wrong TOML type, naming the type and not the value; `invalid` is for a
  // value of the right type that is not allowed. `scope` carries its own trailing dot, so
  // "rules.QV005." and "enabled" join into `rules.QV005.enabled`.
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

// The name of a rule's setting as RawRules keeps it: "CODE.key".
std::string setting_name(std::string_view code, const SettingRow& row) {
  // resolve_config builds the same name to look the value up, so both sides must go through this
  // function. The code in front keeps apart two rules that have a key of the same name.
  return std::string(code) + "." + std::string(row.key);
}

// Reads `row` of the rule `code` from the rule's `table` into `raw`, when the table has it.
void read_setting(RawReader& reader, const toml::table& table, std::string_view scope,
                  std::string_view code, const SettingRow& row, RawRules& raw) {
  // Stores the value only when the reader filled it. A setting left out of the file, or skipped
  // after a problem, thus has no entry in the raw settings, and resolve_config leaves its default
  // alone.
  const auto keep = [&](auto& value) {
    if (value) raw.settings.emplace(setting_name(code, row), std::move(*value));
  };
  switch (row.type) {
    case SettingType::Count: {
      std::optional<std::uint64_t> count;
      reader.count(table, scope, row.key, count);
      return keep(count);
    }
    case SettingType::Boolean: {
      std::optional<bool> boolean;
      reader.boolean(table, scope, row.key, boolean);
      return keep(boolean);
    }
    case SettingType::Choice: {
      std::optional<std::string> word;
      reader.choice(table, scope, row.key, word, row.words);
      return keep(word);
    }
    // Both kinds are written in TOML as a sequence of strings and are read alike here; the row's
    // `apply` receives the same vector for either.
    case SettingType::Names:
    case SettingType::List: {
      std::optional<std::vector<std::string>> strings;
      reader.strings(table, scope, row.key, strings, row.strings.check);
      return keep(strings);
    }
  }
}

// What a rule's table was expected to be, as a type mismatch reports it: the record of its
// settings, or the record of `enabled` alone for a rule without any.
std::string rule_table_shape(const Rule& rule) {
  if (rule.settings().empty()) return "struct RawRuleCommon";
  // Drops the two letters in front of the number, so the code QV005 gives "struct RawQv005".
  return "struct RawQv" + std::string(rule.code().substr(2));
}

// Notes each key of `table` that `known` does not hold: a typo would otherwise leave a setting
// silently at its default. A close known key is suggested, or for rule codes, which differ by
// a digit, only one that differs in case.
void note_unknown_keys(const toml::table& table, std::string_view scope,
                       const std::vector<std::string>& known, std::vector<std::string>& notes,
                       bool codes = false) {
  for (const auto& [key, node] : table) {
    // The comparison is exact, so a key in the wrong case counts as unknown.
    if (std::ranges::find(known, key.str()) != known.end()) continue;
    std::string note = "unknown key `" + std::string(scope) + std::string(key.str()) + "` at " +
                       position(key.source());
    std::optional<std::string> close;
    // With `codes` set, `qv005` is answered with QV005 when that rule exists, while a code with a
    // wrong digit gets the note without a suggestion, since the nearest code could be an unrelated
    // rule.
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
                                  const SettingRow& row, std::vector<std::string>& notes) {
  // A row without this check has nothing to note. Values of the wrong type are skipped below
  // because RawReader has already reported them as a problem, which fails the reading; the notes
  // made here are only warnings.
  if (row.strings.matches_nothing == nullptr) return;
  const toml::array* values = table[row.key].as_array();
  if (values == nullptr) return;
  for (const toml::node& element : *values) {
    const auto* text = element.as_string();
    if (text == nullptr) continue;
    if (const std::optional<std::string_view> why = row.strings.matches_nothing(text->get())) {
      notes.push_back("`\"" + text->get() + "\"` in `" + std::string(scope) + std::string(row.key) +
                      "` at " + position(element.source()) +
                      " matches nothing: " + std::string(*why));
    }
  }
}

// Takes its list by value, so that the strings can be moved into the array while a caller's
// configuration, passed as const, is copied and stays whole.
toml::array toml_strings(std::vector<std::string> values) {
  toml::array array;
  for (std::string& value : values) array.push_back(std::move(value));
  return array;
}

// Reads the rules' tables under `rules` into `raw`: each one's `enabled` and the keys of its
// settings rows.
void read_rules(RawReader& reader, const toml::table& rules, const std::string& scope,
                RawConfig& raw) {
  std::vector<std::string> codes;
  for (const Rule* rule : rule_registry()) codes.emplace_back(rule->code());
  // Codes used as table names must be in upper case: the tables are fetched below by the
  // registry's code, so a table named `qv005` is noted here and then not read.
  note_unknown_keys(rules, scope, codes, raw.unknown_keys, true);
  for (const Rule* rule : rule_registry()) {
    const std::string_view code = rule->code();
    const toml::table* table = reader.table(rules, scope, code, rule_table_shape(*rule));
    if (table == nullptr) continue;
    // The scope of the keys inside this rule's table: "rules." and QV005 give "rules.QV005.", or
    // "tool.quorvel.rules.QV005." when the configuration sits in a pyproject.toml.
    const std::string inner = scope + std::string(code) + ".";
    std::optional<bool> enabled;
    reader.boolean(*table, inner, "enabled", enabled);
    if (enabled) raw.rules.enabled.emplace(code, *enabled);
    // `enabled` belongs to each rule and is not one of its settings rows, so it is added by hand;
    // without it, a valid `enabled` key would be noted as unknown.
    std::vector<std::string> keys = {"enabled"};
    for (const SettingRow& row : rule->settings()) keys.emplace_back(row.key);
    note_unknown_keys(*table, inner, keys, raw.unknown_keys);
    for (const SettingRow& row : rule->settings()) {
      read_setting(reader, *table, inner, code, row, raw.rules);
      note_values_matching_nothing(*table, inner, row, raw.unknown_keys);
    }
  }
}

// Each rule's table as the resolved configuration holds it: `enabled` and every setting. A
// rule that is off by default and off here is left out, as a table left out says, unless a
// family that `extend_rules` switches on holds it.
toml::table rules_table(const Config& config) {
  toml::table rules;
  for (const Rule* rule : rule_registry()) {
    // A rule of an extended family is written even when it is off. Left out, it would be switched
    // on again by `extend_rules` when the output is read back, and its `enabled = false` would be
    // lost.
    const bool extended =
        std::ranges::find(config.extend_rules, rule->family()) != config.extend_rules.end();
    if (!rule->default_enabled() && !runs_under(*rule, config) && !extended) continue;
    toml::table table;
    table.insert("enabled", runs_under(*rule, config));
    for (const SettingRow& row : rule->settings()) {
      // The row yields its present value as a variant, and each alternative needs its own
      // conversion: TOML has only signed integers, so a count is cast, and a list has to become an
      // array. A boolean or a word goes in as it is.
      std::visit(
          [&](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::uint64_t>) {
              table.insert(row.key, static_cast<std::int64_t>(value));
            } else if constexpr (std::is_same_v<Value, std::vector<std::string>>) {
              table.insert(row.key, toml_strings(value));
            } else {
              table.insert(row.key, value);
            }
          },
          row.value(row, config.settings));
    }
    rules.insert(std::string(rule->code()), std::move(table));
  }
  return rules;
}

// The words of `globs_relative_to`, in the order of GlobBase.
constexpr std::array<std::string_view, 2> kGlobBaseWords = {"target", "configuration"};

// A key of a configuration's top level: how it is read into the raw record, and how the
// resolved configuration writes it.
struct TopLevelKey {
  // Used both to look the key up and to recognise it: read_raw_config builds its list of known
  // keys from this field, so a row added to the table is at once accepted, read and written.
  std::string_view key;
  // Reads the key from `document` into its field of `raw`. It is called whether or not the key is
  // there, and also after a problem, so it must do nothing harmful in either case.
  void (*read)(RawReader& reader, const toml::table& document, const std::string& scope,
               std::string_view key, RawConfig& raw);
  // Adds the key to `root`, or leaves it out where an absent value has a meaning of its own, as
  // for a baseline that is not set.
  void (*write)(const Config& config, std::string_view key, toml::table& root);
};

// The keys of a configuration's top level, in the order they are read.
const TopLevelKey kTopLevelKeys[] = {
    {"include",
     [](RawReader& reader, const toml::table& document, const std::string& scope,
        std::string_view key,
        RawConfig& raw) { reader.strings(document, scope, key, raw.include); },
     [](const Config& config, std::string_view key, toml::table& root) {
       root.insert(key, toml_strings(config.include));
     }},
    {"exclude",
     [](RawReader& reader, const toml::table& document, const std::string& scope,
        std::string_view key,
        RawConfig& raw) { reader.strings(document, scope, key, raw.exclude); },
     [](const Config& config, std::string_view key, toml::table& root) {
       root.insert(key, toml_strings(config.exclude));
     }},
    {"baseline",
     [](RawReader& reader, const toml::table& document, const std::string& scope,
        std::string_view key,
        RawConfig& raw) { reader.text(document, scope, key, raw.baseline, path_text); },
     [](const Config& config, std::string_view key, toml::table& root) {
       if (config.baseline) root.insert(key, config.baseline->string());
     }},
    {"cache_dir",
     [](RawReader& reader, const toml::table& document, const std::string& scope,
        std::string_view key,
        RawConfig& raw) { reader.text(document, scope, key, raw.cache_dir, path_text); },
     [](const Config& config, std::string_view key, toml::table& root) {
       if (config.cache_dir) root.insert(key, config.cache_dir->string());
     }},
    {"globs_relative_to",
     [](RawReader& reader, const toml::table& document, const std::string& scope,
        std::string_view key, RawConfig& raw) {
       reader.choice(document, scope, key, raw.globs_relative_to, kGlobBaseWords);
     },
     [](const Config& config, std::string_view key, toml::table& root) {
       root.insert(key, kGlobBaseWords[static_cast<std::size_t>(config.globs_relative_to)]);
     }},
    {"per_file_ignores",
     [](RawReader& reader, const toml::table& document, const std::string& scope,
        std::string_view key, RawConfig& raw) {
       const toml::table* ignores =
           reader.table(document, scope, key, "a table of globs and rule codes");
       if (ignores == nullptr) return;
       const std::string inner = scope + std::string(key) + ".";
       // The table is walked in its sorted key order, not in the order of the file, so the raw
       // list and the resolved one hold the globs sorted.
       for (const auto& [glob, node] : *ignores) {
         std::optional<std::vector<std::string>> codes;
         reader.strings(*ignores, inner, glob.str(), codes, rule_code_text);
         // After a problem `codes` is empty, so going on would dereference an optional without a
         // value further down.
         if (reader.problem) return;
         // Compiled only to refuse a malformed glob while its place in the file is still known;
         // the result is dropped and the glob is kept as text.
         if (const Result<Glob> compiled = compile_glob(glob.str()); !compiled) {
           reader.problem = "invalid glob `" + std::string(glob.str()) + "` in `" + scope +
                            std::string(key) + "` at " + position(glob.source()) + ": " +
                            compiled.error().text();
           return;
         }
         raw.per_file_ignores.emplace_back(std::string(glob.str()), std::move(*codes));
       }
     },
     [](const Config& config, std::string_view key, toml::table& root) {
       toml::table ignores;
       for (const auto& [glob, codes] : config.per_file_ignores) {
         ignores.insert(glob, toml_strings(codes));
       }
       root.insert(key, std::move(ignores));
     }},
    {"extend_rules",
     [](RawReader& reader, const toml::table& document, const std::string& scope,
        std::string_view key,
        RawConfig& raw) { reader.strings(document, scope, key, raw.extend_rules, family_text); },
     [](const Config& config, std::string_view key, toml::table& root) {
       // Written only when a family was named, so a configuration without extended families does
       // not show the key.
       if (!config.extend_rules.empty()) root.insert(key, toml_strings(config.extend_rules));
     }},
    {"rules",
     [](RawReader& reader, const toml::table& document, const std::string& scope,
        std::string_view key, RawConfig& raw) {
       if (const toml::table* rules = reader.table(document, scope, key, "struct RawRules")) {
         read_rules(reader, *rules, scope + std::string(key) + ".", raw);
       }
     },
     [](const Config& config, std::string_view key, toml::table& root) {
       root.insert(key, rules_table(config));
     }},
};

RawConfig read_raw_config(RawReader& reader, const toml::table& document,
                          const std::string& scope) {
  // Notes about unknown keys are gathered before the values are read. They are kept in the raw
  // record even when reading then fails, but the callers return the problem alone in that case.
  RawConfig raw;
  std::vector<std::string> known;
  for (const TopLevelKey& key : kTopLevelKeys) known.emplace_back(key.key);
  note_unknown_keys(document, scope, known, raw.unknown_keys);
  for (const TopLevelKey& key : kTopLevelKeys) key.read(reader, document, scope, key.key, raw);
  return raw;
}

std::unexpected<Error> parse_failure(const std::string& file, std::string cause) {
  return std::unexpected(Error{{"parsing " + file, std::move(cause)}});
}

// The parser reports a syntax error by throwing, which is turned here into an Error, so that
// callers handle a single kind of failure. `file` only names the source in messages; nothing is
// opened.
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
  // Checked ahead of parsing, so that bad encoding is reported as a failure to read the file and
  // not as a syntax error at some position.
  if (!is_valid_utf8(*text)) {
    return std::unexpected(Error{{"reading " + file, "stream did not contain valid UTF-8"}});
  }
  return parse_toml(*text, file);
}

// `raw` resolved, its baseline path taken relative to the directory of `file`.
Config resolve_config_of(const RawConfig& raw, const std::string& file) {
  // The relative paths are joined here and not in resolve_config, which does not know the file.
  // For conf/quorvel.toml, a baseline of "b.json" becomes "conf/b.json"; an absolute path replaces
  // the directory when joined and so stays as written.
  Config config = resolve_config(raw);
  config.file = file;
  for (const std::string& unknown : raw.unknown_keys)
    config.warnings.push_back(file + ": " + unknown);
  if (config.baseline)
    config.baseline = std::filesystem::path(file).parent_path() / *config.baseline;
  if (config.cache_dir)
    config.cache_dir = std::filesystem::path(file).parent_path() / *config.cache_dir;
  return config;
}

Result<Config> config_from(const toml::table& document, const std::string& file) {
  RawReader reader;
  const RawConfig raw = read_raw_config(reader, document, "");
  if (reader.problem) return parse_failure(file, *reader.problem);
  return resolve_config_of(raw, file);
}

// An empty directory gives the bare name, since a slash in front would point at the root instead
// of the current directory. A directory that ends in a slash gets no second one: "/" and
// "quorvel.toml" give "/quorvel.toml".
std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return dir.ends_with('/') ? dir + std::string(name) : dir + "/" + std::string(name);
}

}  // namespace

// Starts from the defaults and overwrites only what `raw` holds. It cannot fail, so it relies on
// values that RawReader has already checked.
Config resolve_config(const RawConfig& raw) {
  Config config = default_config();
  if (raw.include) config.include = *raw.include;
  if (raw.exclude) config.exclude = *raw.exclude;
  if (raw.extend_rules) {
    // A family is expanded into the codes of its rules, which the rest of the program tests
    // through runs_under. The family names are kept too, because rules_table and the writer need
    // them.
    config.extend_rules = *raw.extend_rules;
    for (const Rule* rule : rule_registry()) {
      if (std::ranges::find(config.extend_rules, rule->family()) != config.extend_rules.end()) {
        config.enabled_rules.emplace(rule->code());
      }
    }
  }
  // Each rule's own `enabled` is added to one set without being removed from the other. A rule
  // enabled through its family and disabled by its own table is therefore in both, and runs_under
  // lets the disabling win.
  for (const auto& [code, enabled] : raw.rules.enabled) {
    (enabled ? config.enabled_rules : config.disabled_rules).emplace(code);
  }
  for (const Rule* rule : rule_registry()) {
    for (const SettingRow& row : rule->settings()) {
      const auto value = raw.rules.settings.find(setting_name(rule->code(), row));
      // The row itself knows where its value belongs in the settings; a setting that the raw
      // record lacks is not applied and keeps its default.
      if (value != raw.rules.settings.end()) row.apply(row, config.settings, value->second);
    }
  }
  if (raw.baseline) config.baseline = *raw.baseline;
  if (raw.cache_dir) config.cache_dir = *raw.cache_dir;
  if (raw.globs_relative_to) {
    // The index found is the enum's value: "target" gives 0 and "configuration" gives 1. The word
    // must be one of the two, which RawReader::choice makes sure of; the cast does not check it.
    const auto word = std::ranges::find(kGlobBaseWords, *raw.globs_relative_to);
    config.globs_relative_to = static_cast<GlobBase>(word - kGlobBaseWords.begin());
  }
  for (const auto& [glob, codes] : raw.per_file_ignores) {
    std::vector<std::string> upper;
    // The codes may have been written in either case, and are brought to the registry's upper-case
    // form here.
    for (const std::string& code : codes) upper.push_back(ascii_upper(code));
    config.per_file_ignores.emplace_back(glob, std::move(upper));
  }
  return config;
}

Result<RunOverrides> check_run_overrides(RunOverrides overrides) {
  std::vector<std::string> codes;
  for (const Rule* rule : rule_registry()) codes.emplace_back(rule->code());
  // Pointers to the codes in the three lists, so that one loop can normalise them in place. They
  // stay valid because `overrides` is a local copy whose lists do not grow meanwhile; the copy,
  // now in upper case, is what the caller must go on with.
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
    // Stops at the first unknown code, in the order select, extend_select, ignore, and returns no
    // overrides at all.
    return fail(std::move(message));
  }
  return overrides;
}

// Expects the overrides that check_run_overrides returned, since the codes are compared here
// exactly as they stand. The order matters: `select` starts afresh, `extend_select` adds to it,
// and `ignore` comes last and so wins. Selecting QV001 and QV002 while ignoring QV002 leaves only
// QV001 running.
void apply_run_overrides(Config& config, const RunOverrides& overrides) {
  config.report_directives = config.report_directives || overrides.report_directives;
  if (overrides.select) {
    config.enabled_rules.clear();
    config.disabled_rules.clear();
    // Each rule is disabled explicitly, because an empty pair of sets would let the rules that are
    // on by default run next to the selected ones. An empty `select` therefore switches them all
    // off.
    for (const Rule* rule : rule_registry()) config.disabled_rules.emplace(rule->code());
    for (const std::string& code : *overrides.select) {
      config.disabled_rules.erase(code);
      config.enabled_rules.insert(code);
    }
  }
  for (const std::string& code : overrides.extend_select) {
    // Taking the code out of the disabled set is necessary, not tidying: runs_under would
    // otherwise still refuse a rule that the configuration file had disabled.
    config.disabled_rules.erase(code);
    config.enabled_rules.insert(code);
  }
  for (const std::string& code : overrides.ignore) {
    config.enabled_rules.erase(code);
    config.disabled_rules.insert(code);
  }
}

// Shows the configuration in force, defaults included, as the same table of keys reads it. Keys
// whose writer adds nothing, such as an unset `cache_dir`, are absent from the text.
std::string format_config_toml(const Config& config) {
  toml::table root;
  for (const TopLevelKey& key : kTopLevelKeys) key.write(config, key.key, root);
  std::ostringstream out;
  out << toml::toml_formatter(root);
  return out.str() + "\n";
}

// Serves text that is already in memory, which is always taken as a whole quorvel.toml document,
// even if `file` ends in pyproject.toml. The name is used for messages and as the base of relative
// paths.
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
  // Only the exact name pyproject.toml is treated as a shared file; a file of another name is read
  // whole, so an explicitly given my.toml needs no [tool.quorvel] table.
  if (std::filesystem::path(name).filename() != "pyproject.toml") {
    Result<Config> config = config_from(*document, name);
    if (!config) return std::unexpected(std::move(config.error()));
    return std::optional<Config>(std::move(*config));
  }
  RawReader reader;
  const toml::table* tool = reader.table(*document, "", "tool", "struct PyprojectTool");
  const toml::table* quorvel =
      tool == nullptr ? nullptr : reader.table(*tool, "tool.", "quorvel", "struct RawConfig");
  // Must come before the null test below: `tool = 3` also leaves `quorvel` null, but is an error
  // and not a file without a configuration.
  if (reader.problem) return parse_failure(name, *reader.problem);
  // Only a missing table counts as none. An empty [tool.quorvel] table gives a configuration made
  // of the defaults, which ends the upward search.
  if (quorvel == nullptr) return std::optional<Config>();
  const RawConfig raw = read_raw_config(reader, *quorvel, "tool.quorvel.");
  if (reader.problem) return parse_failure(name, *reader.problem);
  return std::optional<Config>(resolve_config_of(raw, name));
}

}  // namespace

// The first candidate that exists decides for the directory: with a quorvel.toml present,
// pyproject.toml is not looked at, even when the former fails to parse. `file` is left alone when
// neither exists.
Result<std::optional<Config>> config_in_directory(const std::string& dir,
                                                  std::filesystem::path& file) {
  for (const std::string_view candidate : {"quorvel.toml", "pyproject.toml"}) {
    std::string name = join(dir, candidate);
    if (!is_regular_file(name)) continue;
    file = name;
    Result<std::optional<Config>> held = config_of_file(name);
    // A pyproject.toml without the table is not the configuration's file, so its name is
    // withdrawn. On an error the name stays, which lets the caller tell which file failed.
    if (held && !*held) file.clear();
    return held;
  }
  return std::optional<Config>();
}

// For a file named explicitly: what the upward search passes over, a missing file or a
// pyproject.toml without the table, is an error here, and the defaults are not used instead.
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
  // These values are the answer when the search finds nothing: the defaults, with an empty `file`.
  FoundConfig found{.file = {}, .config = default_config()};
  find_upward(
      start, [](const std::filesystem::path&) { return false; },
      [&](const std::filesystem::path& dir) {
        Result<std::optional<Config>> held = config_in_directory(dir.native(), found.file);
        // A broken configuration ends the search with its error. Going on would quietly apply the
        // settings of a directory further up, or the defaults, in its place.
        if (!held) {
          found.config = std::unexpected(std::move(held.error()));
          return true;
        }
        // A directory without a configuration, including one whose pyproject.toml lacks the table,
        // does not end the search.
        if (!*held) return false;
        found.config = std::move(**held);
        return true;
      });
  return found;
}

// For callers that do not need to know which file was used. The result is an error only when a
// file was found and could not be used; finding none gives the defaults.
Result<Config> load_config(const std::filesystem::path& start) {
  return std::move(find_config(start).config);
}

}  // namespace quorvel

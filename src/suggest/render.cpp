/*
 * Turns suggested settings into TOML text to paste into a configuration file, and works out which
 * file that is. `render_block` reads the flags of a `Home`, the type `configuration_home` returns,
 * to word the paste instructions and pick the table names. It appends each table to one string,
 * handing lists to `render_list` and ready-made `key = value` settings to `render_value`. List
 * values are quoted by `toml_string`, and evidence goes through `toml_comment`.
 */
#include "suggest/render.h"

#include <charconv>

#include "base/file_system.h"
#include "suggest/evidence.h"
#include "text/utf8.h"

namespace quorvel::suggest {
namespace {

// The keys of the lists the block suggests, as the rules' tables name them.
constexpr std::string_view kExtraHelpers =
    setting_key<&Qv003Settings::assert_helpers>(kQv003SettingRows);
constexpr std::string_view kExemptFixtures =
    setting_key<&Qv003Settings::exempt_fixtures>(kQv003SettingRows);
constexpr std::string_view kAllowedHosts =
    setting_key<&Qv005Settings::allowed_hosts>(kQv005SettingRows);
constexpr std::string_view kAllowedPrefixes =
    setting_key<&Qv005Settings::allowed_prefixes>(kQv005SettingRows);
constexpr std::string_view kExtraPureCallees =
    setting_key<&Qv005Settings::pure_callees>(kQv005SettingRows);

}  // namespace

Home configuration_home(const Config& config, const std::filesystem::path& start) {
  if (!config.file.empty()) {
    // The file name decides the table names later on: `[rules.X]` in quorvel.toml,
    // `[tool.quorvel.rules.X]` in a file of another name.
    return Home{config.file, config.file.filename() == "quorvel.toml", true};
  }
  const std::optional<std::filesystem::path> dir = find_upward(
      start, [](const std::filesystem::path&) { return false; },
      [](const std::filesystem::path& dir) {
        return quorvel::is_regular_file(dir / "pyproject.toml");
      });
  if (dir) return Home{*dir / "pyproject.toml", false, true};
  // Nothing is created here; the false `exists` only makes the block's heading say "(a new file)".
  return Home{start / "pyproject.toml", false, false};
}

std::string toml_string(std::string_view text) {
  std::string quoted = "\"";
  while (!text.empty()) {
    const DecodedChar c = decode_char(text);
    // A code above the last Unicode code point marks bytes that did not decode.
    if (c.code > 0x10FFFF) {
      quoted += "\xEF\xBF\xBD";
    } else if (is_unsafe_to_show(c.code)) {
      char hex[4];
      const char* end = std::to_chars(hex, hex + sizeof hex, c.code, 16).ptr;
      quoted += "\\u";
      quoted.append(4 - static_cast<std::size_t>(end - hex), '0');
      quoted.append(hex, static_cast<std::size_t>(end - hex));
    } else {
      if (c.code == '"' || c.code == '\\') quoted += '\\';
      quoted.append(text.substr(0, c.length));
    }
    // The loop ends only because each decoded character, ill-formed or not, takes at least one
    // byte off the text.
    text.remove_prefix(c.length);
  }
  return quoted + "\"";
}

std::string toml_comment(std::string_view text) { return to_display_text(text); }

std::string count_of(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

void render_list(std::string& out, std::string_view key, const std::vector<Entry>& entries) {
  out += std::string(key) + " = [\n";
  for (const Entry& entry : entries) {
    // A commented entry keeps its comma and evidence, so removing the leading "# " is enough to
    // enable it; TOML allows a comma after the last element.
    out += entry.commented ? "    # " : "    ";
    out += toml_string(entry.value) + ",  # " + toml_comment(entry.evidence) + "\n";
  }
  out += "]\n";
}

// Unlike in `render_list`, the value is written unquoted, so it must already be valid TOML.
void render_value(std::string& out, const Entry& entry) {
  out += (entry.commented ? "# " : "") + entry.value + "  # " + toml_comment(entry.evidence) + "\n";
}

std::string render_block(const Block& block, const Home& home, std::string_view home_shown) {
  const bool no_assertion_table = !block.extra_helpers.empty() || !block.exempt_fixtures.empty();
  // Path calls left to the user count too: the table may then hold nothing but the note about
  // them.
  const bool mystery_guest_table =
      !block.allowed_hosts.empty() || !block.mystery_guest_values.empty() ||
      !block.allowed_prefixes.empty() || !block.extra_pure_callees.empty() ||
      block.left_to_path_calls > 0;
  if (block.exclude.empty() && !no_assertion_table && !mystery_guest_table &&
      block.rule_switches.empty()) {
    return "# Nothing to suggest.\n";
  }
  const std::string table_prefix = home.quorvel_toml ? "" : "tool.quorvel.";
  std::string out = "#\n# Paste into " + toml_comment(home_shown) +
                    (home.exists ? "" : " (a new file)") +
                    (home.quorvel_toml ? "" : ", in the [tool.quorvel] table") +
                    ".\n# Where a table below exists already, replace its lists: they keep what "
                    "is configured.\n";
  // `exclude` has to come before the rule tables, because TOML assigns a key to the last header
  // above it. In quorvel.toml it is a root key and gets no header.
  if (!block.exclude.empty()) {
    out += home.quorvel_toml ? "\n" : "\n[tool.quorvel]\n";
    render_list(out, "exclude", block.exclude);
  }
  if (no_assertion_table) {
    out += "\n[" + table_prefix + "rules." + std::string(kNoAssertion) + "]\n";
    if (!block.extra_helpers.empty()) render_list(out, kExtraHelpers, block.extra_helpers);
    if (!block.exempt_fixtures.empty()) render_list(out, kExemptFixtures, block.exempt_fixtures);
  }
  if (mystery_guest_table) {
    out += "\n[" + table_prefix + "rules." + std::string(kMysteryGuest) + "]\n";
    if (!block.allowed_hosts.empty()) render_list(out, kAllowedHosts, block.allowed_hosts);
    for (const Entry& value : block.mystery_guest_values) render_value(out, value);
    if (!block.allowed_prefixes.empty()) {
      render_list(out, kAllowedPrefixes, block.allowed_prefixes);
    }
    if (!block.extra_pure_callees.empty()) {
      render_list(out, kExtraPureCallees, block.extra_pure_callees);
    }
    if (block.left_to_path_calls > 0) {
      out +=
          "# Path and path-like calls are left out on purpose, since a path is usually opened\n"
          "# next: add \"Path\" yourself if the suite only builds paths (" +
          count_of(block.left_to_path_calls, "finding is a direct argument",
                   "findings are direct arguments") +
          " of one).\n";
    }
  }
  // `value` holds the rule's code here, not a setting. For a commented entry the header stays live
  // above the commented `enabled = true`, which leaves an empty table.
  for (const Entry& rule : block.rule_switches) {
    out += "\n[" + table_prefix + "rules." + rule.value + "]\n";
    render_value(out, {"enabled = true", rule.evidence, rule.commented});
  }
  return out;
}

}  // namespace quorvel::suggest

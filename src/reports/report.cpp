/*
 * Renders a scan's findings as plain text, a JSON array or a SARIF log. Each renderer shortens a
 * finding's path with `display_path` and then spells it for its format: display text, Unicode with
 * an escaped fallback, or a percent-encoded URI. Only the text form checks the order of the
 * findings; the other two write them as they come. JSON and SARIF append one finding at a time to
 * a string, so the commas and brackets around the items are written by hand and must agree with
 * the indentation depth passed along.
 */
#include "reports/report.h"

#include <algorithm>
#include <optional>

#include "discovery/path_order.h"
#include "engine/lint.h"
#include "engine/suppress.h"
#include "rules/registry.h"
#include "text/escaped_path.h"
#include "text/json_layout.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kSarifSchema =
    "https://raw.githubusercontent.com/oasis-tcs/sarif-spec/master/Schemata/"
    "sarif-schema-2.1.0.json";

// `path` as a relative or absolute URI reference: bytes that may not stand in a URI path
// ("%", space, "#", "?", non-ASCII, bytes of a name that is not UTF-8) are percent-encoded, and so
// is ":", which would otherwise read as a scheme in the first segment. Ordinary paths come out
// unchanged.
std::string uri_reference(std::string_view path) {
  // "/" is kept so that separators survive, and "%" is left out so that a literal one becomes
  // "%25" and cannot be read as the start of an escape.
  static constexpr std::string_view kKept =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=@/";
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string uri;
  uri.reserve(path.size());
  for (const char c : path) {
    if (kKept.find(c) != std::string_view::npos) {
      uri += c;
    } else {
      // Where `char` is signed, a byte above 0x7F would be negative and index outside `kHex`. Byte
      // 0xE9 gives digits 14 and 9, hence "%E9".
      const auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

// Position of the rule with exactly this code among `rules`.
std::optional<std::size_t> rule_index(std::span<const Rule* const> rules, std::string_view code) {
  for (std::size_t index = 0; index < rules.size(); ++index) {
    if (rules[index]->code() == code) return index;
  }
  return std::nullopt;
}

}  // namespace

std::string_view severity_text(Severity severity) {
  return severity == Severity::Error ? "error" : "warning";
}

std::filesystem::path display_path(const std::filesystem::path& path,
                                   const std::filesystem::path& root) {
  if (root.empty()) return path;
  PathComponents of_root(root.native());
  PathComponents of_path(path.native());
  std::optional<PathComponent> last;
  while (const std::optional<PathComponent> expected = of_root.next()) {
    last = of_path.next();
    // A path that runs out before the root leaves `last` empty, which differs from the expected
    // component, so it too comes back unchanged. With root "src", "src/a/b.py" goes on to give
    // "a/b.py".
    if (last != expected) return path;
  }
  std::string remainder;
  while (const std::optional<PathComponent> component = of_path.next()) {
    if (!remainder.empty()) remainder += '/';
    remainder += component->text;
  }
  if (!remainder.empty()) return remainder;
  // Nothing was left below the root, so `last` is the final component the two share. If that is
  // not a Normal component there is no file name to show, and the whole path is returned.
  if (last && last->kind == PathComponent::Kind::Normal) return std::string(last->text);
  return path;
}

std::string path_as_unicode(std::string_view path) {
  return is_valid_utf8(path) ? std::string(path) : escaped_path(path);
}

void footer_hint(std::string& text) {
  // The leading newline leaves a blank line after a report whose last line is already ended.
  text +=
      "\nFindings are not verdicts. Run `quorvel guide triage` for the remedy ladder, "
      "including when `# quorvel: ignore -- <reason>` is the right answer.\n";
}

std::string Report::render_text() const {
  // The scan already sorts this way; the report keeps its own guarantee.
  std::vector<const Finding*> ordered;
  ordered.reserve(findings.size());
  for (const Finding& finding : findings) ordered.push_back(&finding);
  const auto less = [](const Finding* a, const Finding* b) { return finding_less(*a, *b); };
  // `findings` is a const reference, so pointers are sorted instead; the stable sort keeps
  // findings that compare equal in their given order.
  if (!std::ranges::is_sorted(ordered, less)) std::ranges::stable_sort(ordered, less);

  std::string text;
  const std::filesystem::path* shown_for = nullptr;
  std::string shown;
  for (const Finding* finding : ordered) {
    // Consecutive findings of one file share a single conversion of its path.
    if (!shown_for || finding->path != *shown_for) {
      shown_for = &finding->path;
      shown = to_display_text(display_path(finding->path, display_root).native());
    }
    text += shown;
    text += ':';
    text += std::to_string(finding->line);
    text += ':';
    text += std::to_string(finding->column);
    text += ": ";
    text += finding->code;
    text += ' ';
    text += finding_name(finding->code);
    text += ": ";
    text += finding->message;
    text += '\n';
  }
  text += std::to_string(findings.size()) + " findings in " + std::to_string(files_scanned) +
          " files discovered.\n";
  if (baseline) text += baseline_summary(*baseline);
  if (!findings.empty()) footer_hint(text);
  return text;
}

std::string Report::render_json() const {
  // The loop below would put a line break between the brackets of an empty array.
  if (findings.empty()) return pretty_json(JsonDocument::array());
  std::string text = "[";
  for (const Finding& finding : findings) {
    // The size is 1 only while `text` holds just the "[", so the first item gets no comma.
    text += text.size() == 1 ? "\n" : ",\n";
    const std::string path = display_path(finding.path, display_root).native();
    JsonDocument item{
        {"code", finding.code}, {"message", finding.message}, {"file", path_as_unicode(path)}};
    if (!is_valid_utf8(path)) item["file_escaped"] = true;
    item["line"] = finding.line;
    item["column"] = finding.column;
    item["severity"] = severity_text(finding.severity);
    append_pretty_json(text, item, 1);
  }
  text += "\n]\n";
  return text;
}

std::string Report::render_sarif() const {
  const std::vector<const Rule*> described = reported_rules(findings);
  JsonDocument rules = JsonDocument::array();
  for (const Rule* rule : described) {
    rules.push_back({
        {"id", rule->code()},
        {"name", rule->name()},
        {"shortDescription", {{"text", rule->name()}}},
        {"fullDescription", {{"text", rule->docs()}}},
    });
  }
  const JsonDocument driver = {
      {"name", "quorvel"},
      {"version", QUORVEL_VERSION},
      {"informationUri", QUORVEL_HOMEPAGE},
      {"rules", std::move(rules)},
  };
  const JsonDocument run = {
      {"tool", {{"driver", driver}}},
      {"results", JsonDocument::array()},
  };
  const JsonDocument log = {
      {"$schema", kSarifSchema},
      {"version", "2.1.0"},
      {"runs", JsonDocument::array({run})},
  };
  // The log without results is small; the results are written into its empty array one by
  // one, so that no document of all the findings is ever built.
  const std::string frame = pretty_json(log);
  if (findings.empty()) return frame;
  constexpr std::string_view kEmptyResults = "\"results\": []";
  // Quotes inside rule texts are escaped in the dump, so this can match only the real key.
  const std::size_t results = frame.rfind(kEmptyResults);
  // Offset of the "]": the key text is 13 characters long, so 12 past its start. The head then
  // ends in "[" and the tail begins with "]".
  const std::size_t inside = results + kEmptyResults.size() - 1;
  std::string text = frame.substr(0, inside);
  bool first = true;
  for (const Finding& finding : findings) {
    text += first ? "\n" : ",\n";
    first = false;
    JsonDocument result = {{"ruleId", finding.code}};
    // The index counts positions in `described`, the same list and order written to the driver's
    // rules. A code not found there keeps only its `ruleId`.
    if (const std::optional<std::size_t> index = rule_index(described, finding.code)) {
      result["ruleIndex"] = *index;
    }
    result["level"] = severity_text(finding.severity);
    result["message"] = {{"text", finding.message}};
    const JsonDocument location = {
        {"artifactLocation",
         {{"uri", uri_reference(display_path(finding.path, display_root).native())}}},
        {"region", {{"startLine", finding.line}, {"startColumn", finding.column}}},
    };
    result["locations"] = JsonDocument::array({{{"physicalLocation", location}}});
    // Results sit four levels deep: log, runs, run, results. The closing bracket belongs one level
    // up, at three times two spaces.
    append_pretty_json(text, result, 4);
  }
  text += "\n      ";
  text.append(frame, inside, std::string::npos);
  return text;
}

}  // namespace quorvel

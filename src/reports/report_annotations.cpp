// The check report in the forms that CI services annotate a change with.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "engine/suppress.h"
#include "reports/report.h"
#include "rules/registry.h"
#include "text/json_layout.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

// A workflow command's message: "%" and line breaks as the runner's percent escapes, and the
// other characters that must not reach a line as themselves (control and bidirectional
// formatting characters) escaped as the text report escapes them.
std::string github_data(std::string_view text) {
  std::string escaped;
  while (!text.empty()) {
    const DecodedChar c = decode_char(text);
    const std::string_view bytes = text.substr(0, c.length);
    if (c.code == '%') {
      escaped += "%25";
    } else if (c.code == '\r') {
      escaped += "%0D";
    } else if (c.code == '\n') {
      escaped += "%0A";
    } else {
      escaped += to_display_text(bytes);
    }
    text.remove_prefix(c.length);
  }
  return escaped;
}

// A workflow command's property value, where ":" and "," also end the value.
std::string github_property(std::string_view text) {
  std::string escaped;
  for (const char c : github_data(text)) {
    if (c == ':') {
      escaped += "%3A";
    } else if (c == ',') {
      escaped += "%2C";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// FNV-1a, 64 bits: the same digest for the same text on every machine and build.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325u) {
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

}  // namespace

std::string Report::render_github() const {
  std::string text;
  for (const Finding& finding : findings) {
    const std::string title =
        std::string(finding.code) + " " + std::string(finding_name(finding.code));
    text += "::" + std::string(finding.severity == Severity::Error ? "error" : "warning") +
            " file=" + github_property(display_path(finding.path, display_root).native()) +
            ",line=" + std::to_string(finding.line) + ",col=" + std::to_string(finding.column) +
            ",title=" + github_property(title) + "::" + github_data(finding.message) + "\n";
  }
  return text;
}

std::string Report::render_gitlab() const {
  // What identifies a finding while lines move, as the baseline matches it; the n-th finding
  // with the same identity gets n in its digest, so that no two share a fingerprint.
  std::map<std::tuple<std::string, std::string_view, std::string, std::string>, std::size_t> seen;
  JsonDocument issues = JsonDocument::array();
  for (const Finding& finding : findings) {
    // Digested as its bytes, so that names that are not UTF-8 stay apart.
    const std::string path = display_path(finding.path, display_root).native();
    const Rule* rule = rule_by_code(finding.code);
    const std::string key(rule ? rule->baseline_key(finding.message) : finding.message);
    const std::string occurrence = std::to_string(seen[{path, finding.code, finding.test, key}]++);
    std::uint64_t digest = fnv1a(path);
    for (const std::string_view part :
         {std::string_view(finding.code), std::string_view(finding.test), std::string_view(key),
          std::string_view(occurrence)}) {
      digest = fnv1a(part, fnv1a(std::string_view("\0", 1), digest));
    }
    issues.push_back({
        {"description", finding.message},
        {"check_name", finding.code},
        {"fingerprint", hex(digest)},
        {"severity", finding.severity == Severity::Error ? "major" : "minor"},
        {"location", {{"path", path_as_unicode(path)}, {"lines", {{"begin", finding.line}}}}},
    });
  }
  return pretty_json(issues);
}

}  // namespace quorvel

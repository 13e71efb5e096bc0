// One file through everything a check does with it in memory: UTF-8 check, parse,
// suppression directives, every rule under the default and a stressed configuration,
// and the three reports of what was found.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "engine/lint.h"
#include "reports/report.h"
#include "rules/qv003_no_assertion.h"
#include "rules/qv004_assertion_roulette.h"
#include "rules/qv005_mystery_guest.h"
#include "rules/qv006_patch_stack.h"
#include "rules/qv008_context_patch_stack.h"
#include "rules/registry.h"

namespace {

using namespace quorvel;

// Every threshold at its floor and every list non-empty, so that each rule takes the
// branches the defaults never reach.
Config stressed_config() {
  Config config = default_config();
  config.settings.edit<Qv004Settings>().max_asserts = 0;
  config.settings.edit<Qv006Settings>().max_patches = 0;
  config.settings.edit<Qv008Settings>().max_patches = 0;
  for (const char* helper : {"check", "verify", "expect_that", "self"}) {
    config.settings.edit<Qv003Settings>().assert_helpers.insert(helper);
  }
  Qv005Settings& mystery_guest = config.settings.edit<Qv005Settings>();
  mystery_guest.allowed_prefixes = {"/", "tests/", "http", "."};
  for (const char* callee : {"open", "Path", "read_text"})
    mystery_guest.pure_callees.insert(callee);
  return config;
}

// A finding must point into the file: at a line it has, and at most one byte past that
// line's end. Lines end at a line feed or at a carriage return that no line feed follows,
// as Python reads them.
void check_spans(std::string_view source, const std::vector<Finding>& findings) {
  std::vector<std::size_t> line_lengths{0};
  for (std::size_t i = 0; i < source.size(); ++i) {
    const bool lone_return = source[i] == '\r' && (i + 1 == source.size() || source[i + 1] != '\n');
    if (source[i] == '\n' || lone_return) {
      line_lengths.push_back(0);
    } else {
      ++line_lengths.back();
    }
  }
  for (const Finding& finding : findings) {
    if (finding.line == 0 || finding.line > line_lengths.size()) __builtin_trap();
    if (finding.column == 0 || finding.column > line_lengths[finding.line - 1] + 1) {
      __builtin_trap();
    }
    if (finding.message.empty() || finding.code.empty()) __builtin_trap();
  }
}

void lint_and_report(std::string_view source, const Config& config) {
  static const std::filesystem::path path = "tests/test_fuzz.py";
  static const std::filesystem::path root = "tests";
  const std::vector<Finding> findings = lint_source(path, source, config, rule_registry());
  check_spans(source, findings);
  const Report report{findings, 1, root};
  (void)report.render_text();
  (void)report.render_json();
  (void)report.render_sarif();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Config defaults = default_config();
  static const Config stressed = stressed_config();
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  lint_and_report(source, defaults);
  lint_and_report(source, stressed);
  return 0;
}

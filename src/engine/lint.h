#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cache/lint_cache.h"
#include "config/config.h"
#include "config/configurations.h"
#include "rules/finding.h"
#include "rules/registry.h"
#include "syntax/syntax_tree.h"
#include "syntax/tests_in_file.h"

namespace quorvel {

// A file of a scan that could not be linted, and why: it could not be read, its text could
// not be decoded, or it could not be parsed.
struct NotLinted {
  std::filesystem::path path;
  std::string reason;
  bool undecodable = false;  // read, but its bytes are no Python source text

  bool operator==(const NotLinted&) const = default;
};

// Where a linted file's text first fails to parse: its findings may be incomplete.
struct SyntaxError {
  std::filesystem::path path;
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based, in bytes

  bool operator==(const SyntaxError&) const = default;
};

// What a scan found.
struct ScanResult {
  std::vector<Finding> findings;             // sorted by path, line, column
  std::vector<std::filesystem::path> files;  // every discovered file, sorted by path
  std::size_t files_scanned = 0;
  std::vector<NotLinted> not_linted = {};  // in the order of `files`
  // The configuration each of `files` was linted under, by its index in the scan's
  // `Configurations`.
  std::vector<std::size_t> file_configurations = {};
  std::vector<SyntaxError> syntax_errors = {};  // in the order of `files`
};

// What linting one file gave: its findings, or why it could not be linted.
struct FileLint {
  std::vector<Finding> findings;
  std::optional<std::string> not_linted = std::nullopt;
  bool undecodable = false;  // why it was not linted: its bytes are no Python source text
  std::optional<SyntaxError> syntax_error = std::nullopt;
};

// Called on the worker thread that linted a file, with the file's tree, its tests and its
// findings, for commands that read more of a file than its findings.
using FileInspector =
    std::function<void(const std::filesystem::path& path, const SyntaxTree& tree,
                       std::span<const TestFunction> tests, std::span<const Finding> findings)>;

// Discovers the files of `targets`, lints each in parallel under its configuration of
// `configurations` and sorts the findings, each file inspected by `inspect` when given. Fails when
// discovery fails, or when the process itself cannot go on with a file (too many open files, out of
// memory, an I/O error): its findings would be lost without a word. With a cache and no
// inspector, a file that its entry shows unchanged is not linted again: the entry's findings are
// taken instead, and what the scan learnt is left in the cache's updates, one for each file.
Result<ScanResult> scan(const std::vector<std::filesystem::path>& targets,
                        Configurations& configurations, const FileInspector* inspect = nullptr,
                        LintCache* cache = nullptr);

// Runs `alongside` on the scans' thread pool while `main` runs on this thread, and returns
// when both are done: work that a scan does not need until it ends, such as reading a large
// file, so shares the processors with the scan's tasks instead of competing with them.
void run_alongside(const std::function<void()>& alongside, const std::function<void()>& main);

// The findings of one file, in line and column order and, at one position, in the
// registry's order; or, for a file that cannot be read, whose text cannot be decoded
// (`decode_source`) or that cannot be parsed, no findings and the reason, and the file is
// not inspected. The error is a failure of the process (`is_process_failure`), in the
// context "reading PATH" or "linting PATH".
Result<FileLint> lint_file_outcome(const std::filesystem::path& path, const Config& config,
                                   RuleRegistry registry, const FileInspector* inspect = nullptr);

// The findings of `lint_file_outcome`, none for a file that could not be linted.
Result<std::vector<Finding>> lint_file(const std::filesystem::path& path, const Config& config,
                                       RuleRegistry registry,
                                       const FileInspector* inspect = nullptr);

// The findings of the file content `source`, linted as the file `path`, without those its
// suppression directives cover, in the order of `lint_file`.
std::vector<Finding> lint_source(const std::filesystem::path& path, std::string_view source,
                                 const Config& config, RuleRegistry registry);

// The findings of the source in `tree`, parsed elsewhere (such as incrementally, after an
// edit), linted as the file `path`, in the order of `lint_source`.
std::vector<Finding> lint_syntax_tree(const std::filesystem::path& path, const SyntaxTree& tree,
                                      const Config& config, RuleRegistry registry);

// What the rules that read only their tests' code (`Rule::reads_only_its_tests`) report in
// one test, before the file's directives and settings remove any, in the registry's order.
using TestFindings = std::vector<Finding>;

// Those findings of one test of a tree.
struct TestLint {
  Node test;
  TestFindings findings;
};

// For a test of a tree (of which only its node is read), the findings that those rules
// reported in it when its code was last linted under the same configuration, moved to where
// it is now; none when they must run on it again.
using KeptTestFindings = std::function<std::optional<TestFindings>(const TestFunction& test)>;

// As `lint_syntax_tree`, but the rules that read only their tests' code run only on the tests
// for which `kept` gives no findings, and every rule that runs under the configuration runs
// on those. `per_test` receives their findings in each test, in document order, for the next
// lint to keep.
std::vector<Finding> lint_syntax_tree(const std::filesystem::path& path, const SyntaxTree& tree,
                                      const Config& config, RuleRegistry registry,
                                      const KeptTestFindings& kept,
                                      std::vector<TestLint>& per_test);

// The report order of findings: path order, then line, then column.
bool finding_less(const Finding& a, const Finding& b);

}  // namespace quorvel

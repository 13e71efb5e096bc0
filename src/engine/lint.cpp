#include "engine/lint.h"

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <utility>

#include "base/file_system.h"
#include "cache/cache_file.h"
#include "cache/content_hash.h"
#include "discovery/discover.h"
#include "discovery/path_order.h"
#include "engine/suppress.h"
#include "syntax/syntax_tree.h"
#include "syntax/tests_in_file.h"
#include "text/read_file.h"
#include "text/source_text.h"

namespace quorvel {
namespace {

// Sets the `test` of each finding that lies in one of `tests` (in document order) to the
// test's qualified name; `findings` are those of the tree's file, in line and column order.
void name_tests_of_findings(const SyntaxTree& tree, std::span<const TestFunction> tests,
                            std::span<Finding> findings) {
  const auto before = [](TSPoint a, TSPoint b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  };
  std::size_t next = 0;
  std::string name;
  std::size_t named = tests.size();  // the test whose name `name` holds
  for (Finding& finding : findings) {
    const TSPoint at{finding.line - 1, finding.column - 1};
    while (next < tests.size() && !before(at, tree.end_point(tests[next].node))) ++next;
    if (next == tests.size()) return;
    // A test's decorators are part of it.
    Node start = tests[next].node;
    if (const std::optional<Node> parent = tree.parent(start);
        parent && tree.is_kind(*parent, "decorated_definition")) {
      start = *parent;
    }
    if (before(at, tree.start_point(start))) continue;
    if (named != next) {
      name = qualified_test_name(tree, tests[next].node);
      named = next;
    }
    finding.test = name;
  }
}

// The findings of the rules that read only their tests' code in each of `tests`: those `kept`
// gives, or those they report when run on the test alone. Tests that only say where they are
// (`described` false) are described before their rules run.
std::vector<TestLint> findings_per_test(const std::filesystem::path& path, const SyntaxTree& tree,
                                        const Config& config, RuleRegistry registry,
                                        std::span<TestFunction> tests, bool described,
                                        const KeptTestFindings& kept) {
  std::vector<TestLint> per_test;
  per_test.reserve(tests.size());
  for (std::size_t i = 0; i < tests.size(); ++i) {
    TestLint& lint = per_test.emplace_back(TestLint{tests[i].node, {}});
    if (std::optional<TestFindings> found = kept(tests[i])) {
      lint.findings = std::move(*found);
      continue;
    }
    if (!described) tests[i] = describe_test(tree, tests[i].node);
    const RuleContext alone{path, tree, config.settings, tests.subspan(i, 1)};
    for (const Rule* rule : registry) {
      if (rule->reads_only_its_tests() && runs_under(*rule, config)) {
        rule->check(alone, lint.findings);
      }
    }
  }
  return per_test;
}

FileLint lint_tree(const std::filesystem::path& path, const SyntaxTree& tree, const Config& config,
                   RuleRegistry registry, const FileInspector* inspect,
                   const KeptTestFindings* kept = nullptr,
                   std::vector<TestLint>* per_test = nullptr) {
  std::vector<Finding> findings;
  Suppressions suppressions = scan_directives(tree);
  if (!suppressions.lines.empty()) spread_over_spans(suppressions, tree);
  // When every rule that runs reads only its tests' code, a test whose findings are kept is
  // read no further than to find where it is: an edit re-reads only the tests it reached.
  const bool described = !kept || std::ranges::any_of(registry, [&](const Rule* rule) {
    return !rule->reads_only_its_tests() && runs_under(*rule, config);
  });
  std::vector<TestFunction> tests;
  if (described) {
    tests = describe_tests(tree);
  } else {
    for (const Node node : find_test_functions(tree)) {
      tests.push_back(TestFunction{.node = node, .body = {}, .skipped = false, .body_nodes = {}});
    }
  }
  const RuleContext context{path, tree, config.settings, tests};
  if (kept) *per_test = findings_per_test(path, tree, config, registry, tests, described, *kept);
  for (const Rule* rule : registry) {
    if (!runs_under(*rule, config)) continue;
    // Laid out rule by rule, the tests' findings are in the order the rule reports them in.
    if (kept && rule->reads_only_its_tests()) {
      for (const TestLint& in_test : *per_test) {
        std::ranges::copy_if(in_test.findings, std::back_inserter(findings),
                             [&](const Finding& finding) { return finding.code == rule->code(); });
      }
      continue;
    }
    // A rule that the file's directive silences need not run, unless the directive's use is
    // to be judged.
    if (covers_file(suppressions, rule->code()) && !config.report_directives) continue;
    rule->check(context, findings);
  }
  apply_suppressions(suppressions, path, config, findings);
  // One file's findings share its path, so line and column order them.
  std::ranges::stable_sort(
      findings, {}, [](const Finding& finding) { return std::pair(finding.line, finding.column); });
  name_tests_of_findings(tree, tests, findings);
  if (inspect) {
    // The inspector sees the findings the run reports.
    std::vector<Finding> reported = findings;
    apply_per_file_ignores(path, config, reported);
    (*inspect)(path, tree, tests, reported);
  }
  FileLint linted{.findings = std::move(findings)};
  if (const std::optional<Node> error = tree.first_syntax_error()) {
    const TSPoint at = tree.start_point(*error);
    linted.syntax_error = SyntaxError{path, at.row + 1, at.column + 1};
  }
  return linted;
}

FileLint lint_text(const std::filesystem::path& path, std::string bytes, const Config& config,
                   RuleRegistry registry, const FileInspector* inspect) {
  Result<std::string> source = decode_source(std::move(bytes));
  if (!source) {
    return FileLint{.findings = {}, .not_linted = source.error().text(), .undecodable = true};
  }
  break_lines_at_lone_carriage_returns(*source);
  return with_syntax_tree(std::move(*source), [&](const Result<SyntaxTree>& tree) {
    if (!tree) return FileLint{.findings = {}, .not_linted = tree.error().text()};
    return lint_tree(path, *tree, config, registry, inspect);
  });
}

// What `lint_text` gives, or the failure of the process that stopped it.
Result<FileLint> lint_bytes(const std::filesystem::path& path, std::string bytes,
                            const Config& config, RuleRegistry registry,
                            const FileInspector* inspect) {
  try {
    return lint_text(path, std::move(bytes), config, registry, inspect);
  } catch (const std::bad_alloc&) {
    Error error{{"linting " + path.string(), std::strerror(ENOMEM)}};
    error.system_error = ENOMEM;
    return std::unexpected(std::move(error));
  }
}

// The file that could not be read, as `lint_file_outcome` tells it.
Result<FileLint> unread(const std::filesystem::path& path, Error error) {
  if (is_process_failure(error)) return with_context("reading " + path.string(), std::move(error));
  return FileLint{.findings = {}, .not_linted = error.text()};
}

// The findings of the file at `path` after its suppression directives, before the
// configuration's per-file ignores.
Result<FileLint> lint_read_file(const std::filesystem::path& path, const Config& config,
                                RuleRegistry registry, const FileInspector* inspect) {
  Result<std::string> bytes = read_regular_file(path);
  if (!bytes) return unread(path, std::move(bytes.error()));
  return lint_bytes(path, std::move(*bytes), config, registry, inspect);
}

// The static text of a code that a finding can carry: a rule's or a directive check's.
std::string_view static_code(std::string_view code) {
  if (const Rule* rule = rule_by_code(code)) return rule->code();
  for (const DirectiveCheck& check :
       {kUnusedDirective, kUnknownDirectiveCode, kDirectiveWithoutReason}) {
    if (check.code == code) return check.code;
  }
  return {};
}

// The encoding of what the cache keeps of `linted`: its findings are lent to the record
// rather than copied, since their paths are not kept.
std::string encoded(FileLint& linted) {
  CachedLint cached{.findings = std::move(linted.findings),
                    .not_linted = linted.not_linted,
                    .undecodable = linted.undecodable};
  if (linted.syntax_error) {
    cached.syntax_error = std::pair(linted.syntax_error->line, linted.syntax_error->column);
  }
  std::string bytes = encode_lint(cached);
  linted.findings = std::move(cached.findings);
  return bytes;
}

FileLint from_cached(const std::filesystem::path& path, CachedLint cached) {
  for (Finding& finding : cached.findings) finding.path = path;
  FileLint linted{.findings = std::move(cached.findings),
                  .not_linted = std::move(cached.not_linted),
                  .undecodable = cached.undecodable};
  if (cached.syntax_error) {
    linted.syntax_error =
        SyntaxError{path, cached.syntax_error->first, cached.syntax_error->second};
  }
  return linted;
}

// `lint_read_file` through the cache: the entry's findings when the file's status shows it
// unchanged, or when its content is the entry's; else the file's own, kept in a new entry
// unless the file changed while it was read. What the cache learnt goes to `update`.
Result<FileLint> lint_file_with_cache(const std::filesystem::path& path, const Config& config,
                                      const Hash128& settings, RuleRegistry registry,
                                      const LintCache& cache, CacheUpdate& update) {
  std::string key = entry_key(cache, path);
  const auto found = cache.entries.find(key);
  const CacheEntry* entry =
      found != cache.entries.end() && found->second.settings == settings ? &found->second : nullptr;
  bool compare_content = false;
  if (entry) {
    const SystemResult<FileStatus> status = real_file_system().status(path, Links::Follow);
    const EntryMatch match = status ? match_entry(*entry, *status) : EntryMatch::Changed;
    if (match == EntryMatch::Same) {
      if (std::optional<CachedLint> cached = decode_lint(entry->lint, static_code)) {
        update = CacheUpdate{std::move(key), std::nullopt};
        return from_cached(path, std::move(*cached));
      }
    }
    compare_content = match == EntryMatch::CompareContent;
  }
  Result<FileRead> read = read_regular_file_and_status(path);
  if (!read) return unread(path, std::move(read.error()));
  const Hash128 content = content_hash(read->content);
  if (compare_content && content == entry->content) {
    if (std::optional<CachedLint> cached = decode_lint(entry->lint, static_code)) {
      if (!read->changed_while_read) {
        update = CacheUpdate{std::move(key),
                             new_entry(cache, read->opened, content, settings, entry->lint)};
      }
      return from_cached(path, std::move(*cached));
    }
  }
  Result<FileLint> linted = lint_bytes(path, std::move(read->content), config, registry, nullptr);
  if (linted && !read->changed_while_read) {
    update = CacheUpdate{std::move(key),
                         new_entry(cache, read->opened, content, settings, encoded(*linted))};
  }
  return linted;
}

}  // namespace

std::vector<Finding> lint_source(const std::filesystem::path& path, std::string_view source,
                                 const Config& config, RuleRegistry registry) {
  std::vector<Finding> findings =
      lint_text(path, std::string(source), config, registry, nullptr).findings;
  apply_per_file_ignores(path, config, findings);
  return findings;
}

std::vector<Finding> lint_syntax_tree(const std::filesystem::path& path, const SyntaxTree& tree,
                                      const Config& config, RuleRegistry registry) {
  std::vector<Finding> findings = lint_tree(path, tree, config, registry, nullptr).findings;
  apply_per_file_ignores(path, config, findings);
  return findings;
}

std::vector<Finding> lint_syntax_tree(const std::filesystem::path& path, const SyntaxTree& tree,
                                      const Config& config, RuleRegistry registry,
                                      const KeptTestFindings& kept,
                                      std::vector<TestLint>& per_test) {
  std::vector<Finding> findings =
      lint_tree(path, tree, config, registry, nullptr, &kept, &per_test).findings;
  apply_per_file_ignores(path, config, findings);
  return findings;
}

Result<FileLint> lint_file_outcome(const std::filesystem::path& path, const Config& config,
                                   RuleRegistry registry, const FileInspector* inspect) {
  Result<FileLint> linted = lint_read_file(path, config, registry, inspect);
  if (linted) apply_per_file_ignores(path, config, linted->findings);
  return linted;
}

Result<std::vector<Finding>> lint_file(const std::filesystem::path& path, const Config& config,
                                       RuleRegistry registry, const FileInspector* inspect) {
  Result<FileLint> linted = lint_file_outcome(path, config, registry, inspect);
  if (!linted) return std::unexpected(std::move(linted.error()));
  return std::move(linted->findings);
}

bool finding_less(const Finding& a, const Finding& b) {
  // Findings of one file carry the same path text, which compares equal without splitting it.
  if (a.path.native() != b.path.native()) {
    if (const int c = compare_paths(a.path.native(), b.path.native()); c != 0) return c < 0;
  }
  if (a.line != b.line) return a.line < b.line;
  return a.column < b.column;
}

Result<ScanResult> scan(const std::vector<std::filesystem::path>& targets,
                        Configurations& configurations, const FileInspector* inspect,
                        LintCache* cache) {
  Result<std::vector<DiscoveredFile>> discovered = discover_files(targets, configurations);
  if (!discovered) return std::unexpected(std::move(discovered.error()));
  std::vector<DiscoveredFile>& files = *discovered;

  // The files' report order does not depend on what is found in them, so it is worked out
  // on the pool while the files are linted. Discovery yields no two equal paths, so laid
  // out file by file in that order, the findings are in report order.
  std::vector<std::size_t> order(files.size());
  tbb::task_group ordering;
  ordering.run([&] {
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
      return path_less(files[a].path, files[b].path);
    });
  });

  const RuleRegistry registry = rule_registry();
  // An inspector reads each file's tree, which only linting the file gives.
  if (inspect) cache = nullptr;
  std::vector<Hash128> settings;
  if (cache) {
    for (const Config& config : configurations.all()) settings.push_back(settings_key(config));
    cache->updates.assign(files.size(), CacheUpdate{});
  }
  std::vector<FileLint> per_file(files.size());
  std::vector<std::optional<Error>> failures(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    const std::filesystem::path& path = files[i].path;
    const Config& config = configurations.all()[files[i].configuration];
    Result<FileLint> linted =
        cache ? lint_file_with_cache(path, config, settings[files[i].configuration], registry,
                                     *cache, cache->updates[i])
              : lint_read_file(path, config, registry, inspect);
    if (!linted) {
      failures[i] = std::move(linted.error());
      return;
    }
    apply_per_file_ignores(path, config, linted->findings);
    per_file[i] = std::move(*linted);
  });
  ordering.wait();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (failures[i]) return std::unexpected(std::move(*failures[i]));
  }

  ScanResult result;
  std::size_t total = 0;
  for (const FileLint& linted : per_file) total += linted.findings.size();
  result.findings.reserve(total);
  for (const std::size_t i : order) {
    std::vector<Finding>& findings = per_file[i].findings;
    std::move(findings.begin(), findings.end(), std::back_inserter(result.findings));
    if (per_file[i].syntax_error) result.syntax_errors.push_back(*per_file[i].syntax_error);
    if (per_file[i].not_linted) {
      result.not_linted.push_back(
          NotLinted{files[i].path, std::move(*per_file[i].not_linted), per_file[i].undecodable});
    }
  }
  result.files_scanned = files.size();
  result.files.reserve(files.size());
  result.file_configurations.reserve(files.size());
  for (const std::size_t i : order) {
    result.files.push_back(std::move(files[i].path));
    result.file_configurations.push_back(files[i].configuration);
  }
  return result;
}

void run_alongside(const std::function<void()>& alongside, const std::function<void()>& main) {
  tbb::task_group side;
  side.run(alongside);
  // A throw from `main` must not leave the side task running with references into it.
  try {
    main();
  } catch (...) {
    side.wait();
    throw;
  }
  side.wait();
}

}  // namespace quorvel

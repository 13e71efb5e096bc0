// Micro-benchmarks of the steps of a scan that stand above parsing: the rule pass over one
// file, the node table, the test records, directive scanning, the bracket-span walk, test
// discovery and file discovery.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "config/config.h"
#include "config/configurations.h"
#include "discovery/discover.h"
#include "engine/lint.h"
#include "engine/suppress.h"
#include "rules/registry.h"
#include "syntax/node_table.h"
#include "syntax/syntax_tree.h"
#include "syntax/tests_in_file.h"
#ifdef QUORVEL_FAST_NODE_TABLE
#include "syntax/fast_node_table.h"
#endif

namespace {

namespace fs = std::filesystem;

// A test module exercising every rule: `tests` test functions with conditionals, sleeps,
// bare and helper assertions, hard-coded paths, patch stacks and empty bodies.
std::string sample_module(int tests) {
  // Each pass of the loop adds one patched test, one placeholder and one class with a single
  // method, so `tests` = 200 gives 600 test functions in the text.
  std::string text = "import time\nfrom unittest.mock import patch\n\nimport pytest\n\n";
  for (int i = 0; i < tests; ++i) {
    const std::string n = std::to_string(i);
    // Four patch decorators go with the four parameters m1 to m4 of the test below.
    text += "@patch('a.b')\n@patch('a.c')\n@patch('a.d')\n@patch('a.e')\n";
    text += "def test_case_" + n + "(m1, m2, m3, m4):\n";
    // The call stays open over the line break, which gives each of these tests a bracket pair that
    // spans two lines.
    text += "    data = load('/etc/data_" + n + ".json', {'k': [1, 2, 3],\n";
    text += "                                           'v': (4, 5)})\n";
    text += "    if data:\n        time.sleep(0.1)\n";
    // Each `with` is indented four columns deeper than the last, so the assertion that follows has
    // to start at column 16 for the text to stay valid Python.
    text += "    with patch('x.y'):\n        with patch('x.z'):\n            with patch('x.w'):\n";
    text += "                assert data.a == 1\n";
    text += "    assert data.b == 2\n    assert data.c == 3\n    assert other.d == 4\n";
    text += "    m1.assert_called_once_with(data)\n\n";
    text += "def test_placeholder_" + n + "():\n    \"\"\"Later.\"\"\"\n    pass\n\n";
    text += "class TestGroup" + n + ":\n    def test_method(self):\n";
    text += "        for x in range(3):\n            self.assertEqual(x, x)\n\n";
  }
  return text;
}

// Built on the first call and kept for the life of the process, so the benchmarks share one input
// and their times can be set side by side.
const std::string& sample() {
  static const std::string text = sample_module(200);
  return text;
}

// The parse result is a temporary that dies within the iteration, so releasing the tree counts
// towards the time as well as building it.
void BM_Parse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::parse_python(sample()));
  // The library wants the total over the whole run, hence iterations times size; it divides by the
  // elapsed time to print a throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

// The configuration and the path are made before the loop, so neither is part of the time. The
// source goes in as text.
void BM_LintSource(benchmark::State& state) {
  const quorvel::Config config = quorvel::default_config();
  const fs::path path = "tests/test_sample.py";
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        quorvel::lint_source(path, sample(), config, quorvel::rule_registry()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(BM_LintSource)->Unit(benchmark::kMillisecond);

// The parse happens once, ahead of the loop, so that the time is that of building the table from a
// finished tree.
void BM_CursorNodeTable(benchmark::State& state) {
  const quorvel::Tree tree = *quorvel::parse_python(sample());
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::cursor_node_table(tree.get()));
}
BENCHMARK(BM_CursorNodeTable)->Unit(benchmark::kMicrosecond);

#ifdef QUORVEL_FAST_NODE_TABLE
// Takes the same tree as BM_CursorNodeTable, so the two results compare the two ways of building
// the table directly.
void BM_FastNodeTable(benchmark::State& state) {
  const quorvel::Tree tree = *quorvel::parse_python(sample());
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::fast_node_table(tree.get()));
}
BENCHMARK(BM_FastNodeTable)->Unit(benchmark::kMicrosecond);
#endif

// Works on a SyntaxTree, where the node table benchmarks take the plain Tree; it too is parsed
// before timing starts.
void BM_DescribeTests(benchmark::State& state) {
  const quorvel::SyntaxTree tree = *quorvel::SyntaxTree::parse(sample());
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::describe_tests(tree));
}
BENCHMARK(BM_DescribeTests)->Unit(benchmark::kMicrosecond);

void BM_FindTestFunctions(benchmark::State& state) {
  const quorvel::SyntaxTree tree = *quorvel::SyntaxTree::parse(sample());
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::find_test_functions(tree));
}
BENCHMARK(BM_FindTestFunctions)->Unit(benchmark::kMicrosecond);

void BM_ScanDirectives(benchmark::State& state) {
  // The sample holds no directive of its own. The added list puts one on the opening line of a
  // bracket that closes two lines further down.
  const std::string text = sample() + "x = [  # quorvel: ignore[QV005]\n    1,\n]\n";
  const quorvel::SyntaxTree tree = *quorvel::SyntaxTree::parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::scan_directives(tree));
  // Counts `text`, which is longer than the sample by the lines added above.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanDirectives)->Unit(benchmark::kMicrosecond);

void BM_SpreadOverSpans(benchmark::State& state) {
  const std::string text = sample() + "x = [  # quorvel: ignore[QV005]\n    1,\n]\n";
  const quorvel::SyntaxTree tree = *quorvel::SyntaxTree::parse(text);
  const quorvel::Suppressions directives = quorvel::scan_directives(tree);
  for (auto _ : state) {
    // The spreading changes its argument in place, so each iteration starts from a fresh copy of
    // the unspread directives. The cost of that copy is part of the time.
    quorvel::Suppressions spread = directives;
    quorvel::spread_over_spans(spread, tree);
    benchmark::DoNotOptimize(spread);
  }
}
BENCHMARK(BM_SpreadOverSpans)->Unit(benchmark::kMicrosecond);

// A directory tree of 1,000 directories holding 100 empty test files each, removed at exit.
class GeneratedTree {
 public:
  GeneratedTree() {
    // `mkdtemp` overwrites the six X characters in place, so the pattern has to be a writable
    // string; it holds the real name once the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "quorvel-tree-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category());
    root_ = pattern;
    for (int d = 0; d < 1000; ++d) {
      const fs::path directory = root_ / ("pkg" + std::to_string(d)) / "tests";
      fs::create_directories(directory);
      // The unnamed stream creates the file and closes it at the end of the statement, so open
      // descriptors do not pile up over the 100,000 files.
      for (int f = 0; f < 100; ++f)
        std::ofstream(directory / ("test_" + std::to_string(f) + ".py"));
    }
  }
  ~GeneratedTree() {
    // The overload taking an error code is used because an exception leaving a destructor would
    // end the program.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A copy would remove the same directory a second time, and while the first object still used
  // it.
  GeneratedTree(const GeneratedTree&) = delete;
  GeneratedTree& operator=(const GeneratedTree&) = delete;
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

void BM_DiscoverTree(benchmark::State& state) {
  // Static, so the files are written once even if the library calls this function again, and
  // before the timed loop begins.
  static const GeneratedTree tree;
  std::size_t found = 0;
  for (auto _ : state) {
    // Made anew in each iteration, so that none starts with what an earlier one left in it.
    quorvel::Configurations configurations(quorvel::default_config());
    const auto files = quorvel::discover_files({tree.root()}, configurations);
    if (!files) {
      // Static so that the characters passed to `SkipWithError` outlive this function.
      static std::string reason;
      reason = files.error().text();
      state.SkipWithError(reason.c_str());
      return;
    }
    found = files->size();
  }
  // The count from the last iteration, shown beside the time so that a walk that missed files can
  // be noticed.
  state.counters["files"] = static_cast<double>(found);
}
// The count is fixed at three; otherwise the library would choose it from the running time.
BENCHMARK(BM_DiscoverTree)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

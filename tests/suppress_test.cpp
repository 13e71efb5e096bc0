/*
 * Checks how suppression directives in comments are read, spread over multi-line constructs and
 * applied to findings. The early tests turn source text into a syntax tree, scan it for directives
 * and compare a compact text rendering with tables of expected strings. The span tests then widen
 * the scanned scopes in place, which needs the same tree, and probe them line by line. The last
 * tests go through the whole linter, with stub rules that report on every line or with the real
 * registry, to see which findings survive, which rules run and how directives themselves are
 * judged.
 */
#include "engine/suppress.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "engine/lint.h"
#include "rules/registry.h"
#include "syntax/syntax_tree.h"

namespace quorvel {
namespace {

// Codes come out in the scope's own iteration order, and the tables rely on that being sorted: a
// list written `[QV005, QV001]` is expected as "QV001,QV005". The separator goes before each code
// but the first.
std::string describe(const Scope& scope) {
  if (scope.all) return "all";
  std::string codes;
  for (const std::string& code : scope.codes) codes += (codes.empty() ? "" : ",") + code;
  return codes;
}

// The directives of `text` as "file: SCOPE" and "line N[-M]: SCOPE", joined by "; ".
std::string describe(const Suppressions& suppressions) {
  // The file scope comes first and the line scopes follow in map order, so the expected strings
  // are fixed. Text without directives gives an empty string, which is how the tables say that
  // nothing was recognised.
  std::vector<std::string> parts;
  if (suppressions.file) parts.push_back("file: " + describe(*suppressions.file));
  for (const auto& [first, run] : suppressions.lines) {
    std::string lines = std::to_string(first);
    // The map key is the first line of a run and `last` is inclusive: a run from 2 to 5 prints
    // "2-5", a run from 3 to 3 just "3".
    if (run.last != first) lines += "-" + std::to_string(run.last);
    parts.push_back("line " + lines + ": " + describe(run.scope));
  }
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "; ") + part;
  return joined;
}

struct DirectiveCase {
  std::string text;
  std::string expected;
};

// The tree is a temporary that ends with this statement, while callers go on using the result, so
// the scopes must not point into the tree.
Suppressions directives_of(const std::string& text) {
  return scan_directives(*SyntaxTree::parse(text));
}

// An expected "" means the text holds no directive. Codes are upper-cased and split at commas
// alone: `[ QV002 ,, ]` drops its blank pieces and leaves QV002, while `[QV001 QV003]` stays one
// odd code. A list with nothing but blanks, or without its closing bracket, voids the directive
// instead of widening it to all codes. Text between `ignore` and the bracket, as in `ignore
// x[QV001]`, makes the bracket part of the reason, so the scope is all.
TEST(ScanDirectives, ReadsTheDirectiveForms) {
  // The literal with the no-break space is split in two because a hex escape takes every hex digit
  // that follows, and "because" begins with some.
  const std::vector<DirectiveCase> cases = {
      {"x = 1  # quorvel: ignore -- flaky upstream", "line 1: all"},
      {"x = 1  # quorvel: ignore", "line 1: all"},
      {"x = 1  #quorvel:ignore", "line 1: all"},
      {"x = 1  #   quorvel:   ignore   ", "line 1: all"},
      {"x = 1  # quorvel: ignore\xC2\xA0"
       "because",
       "line 1: all"},
      {"x = 1  # quorvel: ignore x[QV001]", "line 1: all"},
      {"x = 1  # quorvel: ignore[QV001]", "line 1: QV001"},
      {"x = 1  # quorvel: ignore[qv001, QV003] -- reason", "line 1: QV001,QV003"},
      {"x = 1  # quorvel: ignore [QV002]", "line 1: QV002"},
      {"x = 1  # quorvel: ignore[ QV002 ,, ]", "line 1: QV002"},
      {"x = 1  # quorvel: ignore[QV001 QV003]", "line 1: QV001 QV003"},
      {"x = 1  # quorvel: ignore[QV999]", "line 1: QV999"},
      {"x = 1  # QUORVEL: ignore", ""},
      {"x = 1  # quorvel : ignore", ""},
      {"x = 1  # quorvel: IGNORE", ""},
      {"x = 1  # quorvel: ignore[]", ""},
      {"x = 1  # quorvel: ignore[ , ,]", ""},
      {"x = 1  # quorvel: ignore[QV001", ""},
      {"x = 1  # quorvel: ignores", ""},
      {"x = 1  # quorvel: ignore-x", ""},
      {"x = 1  # quorvel:", ""},
      {"x = 1  # see quorvel: ignore", ""},
      // The first "#" counts wherever it stands, a string literal included.
      {"x = \"# quorvel: ignore[QV001]\"  # quorvel: ignore[QV002]", "line 1: QV001"},
      {"x = 1  # quorvel: ignore[QV001]  # quorvel: ignore[QV002]", "line 1: QV001"},
      // Without a directive there, a later "#" of the comment may start one.
      {"x = 1  # noqa  # quorvel: ignore", "line 1: all"},
      {"x = 1  # type: ignore[misc]  # quorvel: ignore[QV005] -- reason", "line 1: QV005"},
      {"x = 1  # type: ignore  #quorvel: ignore-file[QV005]", "file: QV005"},
      {"x = 1  # quorvel: ignore-files  # quorvel: ignore[QV002]", "line 1: QV002"},
      {"x = 1  # see #12, # quorvel: ignore", "line 1: all"},
      {"x = 1  # noqa # see quorvel: ignore", ""},
      // A "#" inside a string starts nothing after the first.
      {"x = '#'  # quorvel: ignore", "line 1: all"},
      {"x = 'a # b'  # noqa  # quorvel: ignore[QV001]", "line 1: QV001"},
      {"x = 'a # quorvel: ignore'", ""},
      {"x = 'a # quorvel: ignore'  # noqa", ""},
      {"x = f'{y} # quorvel: ignore'  # noqa", ""},
      {"x = '''\n# noqa # quorvel: ignore\n'''", ""},
      {"# quorvel: ignore-file", "file: all"},
      {"# quorvel: ignore-file -- generated", "file: all"},
      {"# quorvel: ignore-file[qv005]", "file: QV005"},
      {"# quorvel: ignore-file [QV005, QV001]", "file: QV001,QV005"},
      {"# quorvel: ignore-files", ""},
      {"# quorvel: ignore-file-x", ""},
      {"# quorvel: ignore-file[]", ""},
      {"# quorvel: ignore-file[QV005", ""},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
  // source tells which row failed.
  for (const DirectiveCase& c : cases) {
    EXPECT_EQ(describe(directives_of(c.text)), c.expected) << c.text;
  }
}

// Blank lines count and a CRLF pair ends one line, so line numbers match the source. File
// directives are merged wherever they stand, even inside a docstring, and a bare one absorbs
// listed codes whichever comes first. A file directive after code adds no scope for its own line.
TEST(ScanDirectives, CombinesLinesAndFileScopes) {
  const std::vector<DirectiveCase> cases = {
      {"a\n\nb  # quorvel: ignore[QV001]\n", "line 3: QV001"},
      {"a\r\nb  # quorvel: ignore[QV001]\r\nc  # quorvel: ignore\r\n",
       "line 2: QV001; line 3: all"},
      {"# quorvel: ignore-file[QV005]\nx = 1\n# quorvel: ignore-file[QV001]", "file: QV001,QV005"},
      {"# quorvel: ignore-file\n# quorvel: ignore-file[QV005]\n", "file: all"},
      {"# quorvel: ignore-file[QV005]\n# quorvel: ignore-file\n", "file: all"},
      {"def test_x():\n    \"\"\"\n    # quorvel: ignore-file[QV005]\n    \"\"\"\n", "file: QV005"},
      {"x = 1  # quorvel: ignore-file[QV005]\ny = 2  # quorvel: ignore[QV002]",
       "file: QV005; line 2: QV002"},
  };
  for (const DirectiveCase& c : cases) {
    EXPECT_EQ(describe(directives_of(c.text)), c.expected) << c.text;
  }
}

TEST(ScanDirectives, ADirectiveAfterAnotherCommentIsPlacedAtItsOwnHash) {
  const Suppressions read = directives_of("a = 1\nx = 'a#'  # noqa  # quorvel: ignore[QV001]\n");
  // ASSERT stops the test here, since the element reads below would be out of bounds on an empty
  // list.
  ASSERT_EQ(read.directives.size(), 1u);
  EXPECT_EQ(read.directives[0].line, 2u);
  // Columns count from 1. The second line has a "#" in the string at column 7, the one of `# noqa`
  // at 11 and the directive's own at 19.
  EXPECT_EQ(read.directives[0].column, 19u);
}

TEST(Covers, ComparesCodesWithoutRegardToCase) {
  const Suppressions suppressions =
      directives_of("# quorvel: ignore-file[qv005]\nx = 1  # quorvel: ignore[Qv001]\n");
  EXPECT_TRUE(covers_file(suppressions, "QV005"));
  EXPECT_TRUE(covers_file(suppressions, "qv005"));
  EXPECT_FALSE(covers_file(suppressions, "QV001"));
  EXPECT_TRUE(covers(suppressions, 2, "QV001"));
  EXPECT_TRUE(covers(suppressions, 7, "QV005"));
  EXPECT_FALSE(covers(suppressions, 2, "QV003"));
  EXPECT_FALSE(covers(suppressions, 1, "QV001"));
  EXPECT_FALSE(covers(suppressions, 3, "QV001"));
}

struct SpanCase {
  std::string name;
  std::string source;
  std::string code;
  std::vector<std::uint32_t> covered;  // the lines where a finding of `code` is dropped
};

std::vector<std::uint32_t> covered_lines(const std::string& source, const std::string& code) {
  const SyntaxTree tree = *SyntaxTree::parse(source);
  Suppressions suppressions = scan_directives(tree);
  spread_over_spans(suppressions, tree);
  std::vector<std::uint32_t> lines;
  for (std::uint32_t line = 1; line <= 20; ++line) {
    if (covers(suppressions, line, code)) lines.push_back(line);
  }
  return lines;
}

TEST(SpreadOverSpans, ExtendsLineScopesOverMultiLineBrackets) {
  const std::vector<SpanCase> cases = {
      {"directive on the closing line covers the whole call",
       "x = 1\nsleep(\n    1,\n    2,\n)  # quorvel: ignore[QV002]\ny = 2\n",
       "QV002",
       {2, 3, 4, 5}},
      {"directive on a middle line covers the whole call",
       "sleep(\n    1,  # quorvel: ignore[QV002]\n)\n",
       "QV002",
       {1, 2, 3}},
      {"other codes stay reported", "sleep(\n    1,\n)  # quorvel: ignore[QV002]\n", "QV001", {}},
      {"directive above the statement covers only its own line",
       "# quorvel: ignore[QV002]\nsleep(\n    1,\n)\n",
       "QV002",
       {1}},
      {"single-line call forms no span",
       "sleep(1)  # quorvel: ignore[QV002]\nsleep(2)\n",
       "QV002",
       {1}},
      {"nested brackets form one span",
       "call(\n    [\n        1,  # quorvel: ignore\n    ],\n    2,\n)\nafter()\n",
       "QV002",
       {1, 2, 3, 4, 5, 6}},
      {"constructs sharing a line form one span",
       "a = [\n    1,\n], {\n    2: 3,\n}  # quorvel: ignore[QV002]\n",
       "QV002",
       {1, 2, 3, 4, 5}},
      {"shared line, directive in the first construct",
       "a = [\n    1,  # quorvel: ignore[QV002]\n], {\n    2: 3,\n}\nb = 1\n",
       "QV002",
       {1, 2, 3, 4, 5}},
      {"separate constructs stay apart",
       "a = [\n    1,  # quorvel: ignore[QV002]\n]\nb = {\n    2: 3,\n}\n",
       "QV002",
       {1, 2, 3}},
      {"braces of a formatted string form no span",
       "x = f\"\"\"{\n1\n}\"\"\"  # quorvel: ignore[QV002]\n",
       "QV002",
       {3}},
      {"brackets inside strings are not counted",
       "call(\n    \"(\",\n    2,  # quorvel: ignore[QV002]\n)\n",
       "QV002",
       {1, 2, 3, 4}},
      {"a string holding # does not hide the comment's directive after it",
       "call(\n    \"#\",  # quorvel: ignore[QV002]\n)\n",
       "QV002",
       {1, 2, 3}},
      {"scopes of one span unite",
       "call(\n    1,  # quorvel: ignore[QV001]\n    2,  # quorvel: ignore[QV002]\n)\n",
       "QV001",
       {1, 2, 3, 4}},
      {"all codes absorbs a list",
       "call(\n    1,  # quorvel: ignore[QV001]\n    2,  # quorvel: ignore\n)\n",
       "QV004",
       {1, 2, 3, 4}},
      {"a parameter list spans its lines",
       "def test_x(\n    a,\n    b,  # quorvel: ignore[QV002]\n):\n    pass\n",
       "QV002",
       {1, 2, 3, 4}},
  };
  for (const SpanCase& c : cases) {
    EXPECT_EQ(covered_lines(c.source, c.code), c.covered) << c.name << "\n" << c.source;
  }
}

// Runs `work` on a thread with a 64 KiB stack, far too small for a walk that recurses once
// per tree level over thousands of levels.
template <class Work>
void run_on_small_stack(Work& work) {
  // Plain pthreads are used because std::thread has no way to set a stack size.
  pthread_attr_t attributes;
  // A failing ASSERT returns from this helper alone; the calling test carries on with its own
  // checks.
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer pthread_create
  // takes; the work travels through the void pointer.
  const auto start = [](void* argument) -> void* {
    (*static_cast<Work*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, start, &work), 0);
  // The thread uses the caller's object by address, so it has to finish before this function
  // returns. Joining also makes its changes visible to the checks that follow.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// With 10000 levels on a stack of 65536 bytes, each level would have about 6 bytes, less than a
// call needs, so one call per level would crash the test program. Parsing and scanning stay on the
// normal stack, which limits the check to the spreading.
TEST(SpreadOverSpans, DeeplyNestedBracketsDoNotExhaustTheStack) {
  const std::string source = "x = " + std::string(10000, '[') + "\n" + std::string(10000, ']') +
                             "  # quorvel: ignore[QV002]\n";
  const SyntaxTree tree = *SyntaxTree::parse(source);
  Suppressions suppressions = scan_directives(tree);
  // Captures by reference, so the scopes widened on the other thread are the ones checked below.
  auto spread = [&] { spread_over_spans(suppressions, tree); };
  run_on_small_stack(spread);
  EXPECT_TRUE(covers(suppressions, 1, "QV002"));
  EXPECT_FALSE(covers(suppressions, 3, "QV002"));
}

// Reports a finding of its code at the start of every line, and counts its runs.
class EveryLineRule final : public Rule {
 public:
  // The code is kept as a view, so the text passed in must outlive the rule; the tests pass string
  // literals.
  explicit EveryLineRule(std::string_view code) : code_(code) {}
  std::string_view code() const override { return code_; }
  std::string_view name() const override { return "every-line"; }
  bool default_enabled() const override { return true; }
  std::string_view docs() const override { return ""; }
  void check(const RuleContext& context, std::vector<Finding>& findings) const override {
    ++runs;
    std::uint32_t line = 1;
    for (char c : context.tree.source()) {
      if (c == '\n') {
        findings.push_back(Finding{"m", context.path, code_, line, 1, Severity::Warning});
        ++line;
      }
    }
  }
  // Mutable because `check` is const and the linter receives the rules as pointers to const.
  mutable int runs = 0;

 private:
  std::string_view code_;
};

std::vector<std::string> lint_lines(std::string_view source,
                                    const std::vector<const Rule*>& rules) {
  std::vector<std::string> shown;
  // Findings are listed in the order the linter returns them. The tests expect them by line and
  // then by code, although each stub rule emits all its lines in one go.
  for (const Finding& finding : lint_source("test_x.py", source, default_config(), rules)) {
    shown.push_back(std::to_string(finding.line) + " " + std::string(finding.code));
  }
  return shown;
}

TEST(LintSource, DropsSuppressedFindings) {
  const EveryLineRule qv001("QV001"), qv002("QV002");
  const std::vector<const Rule*> rules = {&qv001, &qv002};
  EXPECT_EQ(
      lint_lines("a = 1\nb = 2  # quorvel: ignore -- reason\n"
                 "c = 3  # quorvel: ignore[qv001]\n"
                 "d = call(\n"
                 "    1,\n"
                 ")  # quorvel: ignore[QV002]\n",
                 rules),
      (std::vector<std::string>{"1 QV001", "1 QV002", "3 QV002", "4 QV001", "5 QV001", "6 QV001"}));
}

// The run counters matter because discarding a rule's findings afterwards would give the same
// output as not running it. The file directive stands on the last line, so directives have to be
// read before any rule is started.
TEST(LintSource, RulesCoveredByTheFileScopeDoNotRun) {
  const EveryLineRule qv001("QV001"), qv005("QV005");
  const std::vector<const Rule*> rules = {&qv001, &qv005};
  EXPECT_EQ(lint_lines("a = 1\nb = 2\n# quorvel: ignore-file[QV005]\n", rules),
            (std::vector<std::string>{"1 QV001", "2 QV001", "3 QV001"}));
  EXPECT_EQ(qv001.runs, 1);
  EXPECT_EQ(qv005.runs, 0);

  EXPECT_EQ(lint_lines("# quorvel: ignore-file\na = 1\n", rules), std::vector<std::string>{});
  // The same rule object was used for both sources, so a count still at 1 means the second one did
  // not run it.
  EXPECT_EQ(qv001.runs, 1);
}

// Asked for, the directives that silence nothing, name no rule or give no reason are
// reported at their "#"; a directive for a rule that did not run is not judged unused.
TEST(LintSource, DirectivesAreJudgedOnRequest) {
  const std::string source =
      "import time\n\n\n"
      "def test_a():  # quorvel: ignore[QV003] -- nothing to assert\n"
      "    time.sleep(1)  # quorvel: ignore[QV002]\n\n\n"
      "def test_b():  # quorvel: ignore[QV001, QV099] -- stale\n"
      "    assert True\n\n\n"
      "def test_c():  # quorvel: ignore -- nothing here\n"
      "    x = 1  # quorvel: ignore[QV004] -- kept for later\n"
      "    assert x\n";
  Config config = default_config();
  config.disabled_rules.insert("QV004");
  // By default the sleep and the missing assertion in `test_a` are silenced and directives are not
  // judged, so whatever appears in the second pass comes from judging them.
  EXPECT_TRUE(lint_source("test_x.py", source, config, rule_registry()).empty());
  config.report_directives = true;
  std::vector<std::string> shown;
  for (const Finding& finding : lint_source("test_x.py", source, config, rule_registry())) {
    shown.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) + " " +
                    std::string(finding.code) + " " + finding.message);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "5:20 QV902 directive gives no reason: add `-- <reason>`",
                       "8:16 QV900 directive silences nothing",
                       "8:16 QV901 directive names no rule: QV099",
                       "12:16 QV900 directive silences nothing",
                   }));
  // Names are looked up for codes about directives as well as for those of ordinary rules.
  EXPECT_EQ(finding_name("QV901"), "unknown-directive-code");
  EXPECT_EQ(finding_name("QV003"), "no-assertion");
}

}  // namespace
}  // namespace quorvel

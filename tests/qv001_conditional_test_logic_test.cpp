/*
 * Checks the rule that reports control flow in test functions, by linting small Python sources and
 * comparing the findings with expected strings. Rows from three tables go through one
 * parameterized test: general branches and tries, the loop exemptions, and the exemption for an if
 * in a finally block. The single tests after them cover the message text, helper names taken from
 * the configuration, very deep nesting and the rule's own documentation. Expected strings hold
 * line, column and code, so a finding on the wrong statement fails just as a missing one does.
 */
#include "rules/qv001_conditional_test_logic.h"

#include <gtest/gtest.h>

#include <set>

#include "rules/qv003_no_assertion.h"
#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;

// Shared by the table rows and the single tests. It is const, so a test that needs other settings
// passes a Config to findings_of instead of changing the rule.
const QV001ConditionalTestLogic kRule;

// Comments take part in this rule's decisions, so expectations live in this table rather
// than in comments of a fixture.
struct Case {
  // These views point at string literals, which live as long as the program. A view of a temporary
  // std::string would dangle by the time the tests run.
  std::string_view name;
  std::string_view source;
  std::vector<std::string> expected;
};

// GoogleTest finds this operator through the namespace of Case and uses it to print the parameter.
// Without it, failures would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class QV001Cases : public ::testing::TestWithParam<Case> {};

TEST_P(QV001Cases, ReportsExactlyTheExpectedStatement) {
  // The whole vector is compared, so an extra finding fails as well as a missing or misplaced one.
  // The source is streamed so that a failure shows the Python text next to the positions.
  EXPECT_EQ(findings_of(kRule, GetParam().source), GetParam().expected) << GetParam().source;
}

const Case kBranchesAndTries[] = {
    {"IfElseReportedOnceAtIf",
     "def test_sign():\n"
     "    x = compute()\n"
     "    if x > 0:\n"
     "        assert x == 1\n"
     "    else:\n"
     "        assert x == -1\n"
     "    while x:\n"
     "        x -= 1\n",
     {"3:5 QV001"}},
    {"TryExcept",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    except ValueError:\n"
     "        pass\n",
     {"2:5 QV001"}},
    {"TryExceptStar",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    except* ValueError:\n"
     "        pass\n",
     {"2:5 QV001"}},
    {"TryFinallyWithoutExcept",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        close()\n"
     "    assert done()\n",
     {}},
    {"IfInsideBodyOfTryFinally",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "        if ready():\n"
     "            assert done()\n"
     "    finally:\n"
     "        close()\n",
     {"4:9 QV001"}},
    {"While",
     "def test_a():\n"
     "    while poll():\n"
     "        pass\n",
     {"2:5 QV001"}},
    {"Match",
     "def test_a():\n"
     "    match value:\n"
     "        case 1:\n"
     "            assert True\n",
     {"2:5 QV001"}},
    {"AsyncForReportedAtAsync",
     "async def test_a():\n"
     "    async for x in stream():\n"
     "        await x\n",
     {"2:5 QV001"}},
    {"ComprehensionIfAndConditionalExpression",
     "def test_a():\n"
     "    evens = [x for x in xs if x % 2 == 0]\n"
     "    y = a if c else b\n"
     "    assert evens == y\n",
     {}},
    {"ControlFlowInNestedDefAndLambda",
     "def test_a():\n"
     "    def helper(x):\n"
     "        for y in x:\n"
     "            if y:\n"
     "                return y\n"
     "    pick = lambda v: v if v else None\n"
     "    assert helper([1]) == pick(1)\n",
     {}},
    {"ControlFlowInNestedClassBody",
     "def test_a():\n"
     "    class Local:\n"
     "        if flag:\n"
     "            x = 1\n"
     "    assert Local\n",
     {"3:9 QV001"}},
    {"SkipMarked",
     "import pytest\n"
     "\n"
     "@pytest.mark.skip(reason=\"later\")\n"
     "def test_a():\n"
     "    if x:\n"
     "        assert x\n",
     {}},
    {"RuntimeSkipAfterDocstring",
     "class TestA:\n"
     "    def test_a(self):\n"
     "        \"\"\"Not here.\"\"\"\n"
     "        self.skipTest(\"x\")\n"
     "        while True:\n"
     "            pass\n",
     {}},
    {"SkipAfterTheFirstStatementDoesNotExempt",
     "def test_a():\n"
     "    if x:\n"
     "        pytest.skip(\"x\")\n",
     {"2:5 QV001"}},
    {"NotATest",
     "def helper():\n"
     "    if x:\n"
     "        pass\n",
     {}},
};
// The row name becomes part of the test name, so it must be unique within its table and use only
// characters that GoogleTest accepts there, such as letters and digits. The std::string copy is
// needed because the generator has to return a string, not a view.
INSTANTIATE_TEST_SUITE_P(BranchesAndTries, QV001Cases, ::testing::ValuesIn(kBranchesAndTries),
                         [](const auto& info) { return std::string(info.param.name); });

// The assertion-loop and side-effect-loop exemptions and their nearest reported shapes.
const Case kLoops[] = {
    {"LoopOverAssert",
     "def test_a():\n"
     "    for case in cases:\n"
     "        assert case.ok\n",
     {}},
    {"LoopAssignsThenAsserts",
     "def test_a():\n"
     "    for m in months:\n"
     "        s = compute(m)\n"
     "        assert s == 0\n",
     {}},
    {"LoopOverSubTest",
     "class TestA:\n"
     "    def test_a(self):\n"
     "        for case in cases:\n"
     "            with self.subTest(case=case):\n"
     "                self.assertEqual(case.out, run(case))\n",
     {}},
    {"LoopCallsCommentsAndAsserts",
     "def test_a():\n"
     "    for case in cases:\n"
     "        # parse first\n"
     "        tree = ast.parse(case.content)\n"
     "        check(tree)\n"
     "        assert tree.body\n",
     {}},
    {"LoopOverExpectationBlock",
     "def test_a():\n"
     "    for bad in inputs:\n"
     "        with pytest.raises(ValueError):\n"
     "            parse(bad)\n",
     {}},
    {"LoopOverExpectationBlockWithAsInAssertlessTest",
     "def test_a():\n"
     "    for bad in inputs:\n"
     "        with pytest.raises(ValueError) as info:\n"
     "            parse(bad)\n",
     {"2:5 QV001"}},
    {"LoopOverNestedWithAroundAssert",
     "def test_a():\n"
     "    for case in cases:\n"
     "        with lock:\n"
     "            with ctx():\n"
     "                run(case)\n"
     "            assert case.ok\n",
     {}},
    {"LoopOverWithOfBareCallsInTestThatAsserts",
     "def test_a():\n"
     "    for case in cases:\n"
     "        with lock:\n"
     "            run(case)\n"
     "    assert cases\n",
     {"2:5 QV001"}},
    {"LoopWithIfAroundAssertReportedAtFor",
     "def test_a():\n"
     "    for x in xs:\n"
     "        if x:\n"
     "            assert x\n",
     {"2:5 QV001"}},
    {"LoopWithAwaitBesideAssert",
     "async def test_a():\n"
     "    for x in xs:\n"
     "        await x\n"
     "        assert x\n",
     {"2:5 QV001"}},
    {"LoopWithPassBesideAssert",
     "def test_a():\n"
     "    for x in xs:\n"
     "        pass\n"
     "        assert x\n",
     {"2:5 QV001"}},
    {"ElseOfExemptLoopIsSearched",
     "def test_a():\n"
     "    for x in xs:\n"
     "        assert x\n"
     "    else:\n"
     "        if xs:\n"
     "            pass\n",
     {"5:9 QV001"}},
    {"SideEffectLoopInAssertlessTest",
     "def test_a():\n"
     "    for p in paths:\n"
     "        p.unlink()\n"
     "        count += 1\n",
     {}},
    {"SideEffectLoopInTestThatAsserts",
     "def test_a():\n"
     "    for p in paths:\n"
     "        p.unlink()\n"
     "    assert not paths\n",
     {"2:5 QV001"}},
    {"SideEffectLoopWithCommentInAssertlessTest",
     "def test_a():\n"
     "    for p in paths:\n"
     "        p.unlink()\n"
     "        # and the next\n"
     "        p.touch()\n",
     {"2:5 QV001"}},
    {"SideEffectLoopWithAwaitInAssertlessTest",
     "async def test_a():\n"
     "    for p in paths:\n"
     "        await p.unlink()\n",
     {"2:5 QV001"}},
    {"AssertInNestedDefDoesNotMakeTheTestAssert",
     "def test_a():\n"
     "    def check():\n"
     "        assert x\n"
     "    for p in paths:\n"
     "        p.unlink()\n",
     {}},
};
// Two separate exemptions meet in this table. A loop around assertions may also hold assignments,
// calls and comments, but a pass, an await or an if beside the assert gets the loop reported. A
// loop of bare side effects is exempt only while the test itself asserts nothing: p.unlink() alone
// passes, and adding "assert not paths" after the loop turns it into 2:5. An assert inside a
// nested def does not count as the test asserting. An exempt loop still has its else branch
// searched, hence 5:9.
INSTANTIATE_TEST_SUITE_P(Loops, QV001Cases, ::testing::ValuesIn(kLoops),
                         [](const auto& info) { return std::string(info.param.name); });

// The cleanup exemption and its nearest reported shapes.
const Case kCleanup[] = {
    {"CleanupIfInFinally",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        if path.exists():\n"
     "            path.unlink()\n",
     {}},
    {"CleanupIfWithElseElifAndAwait",
     "async def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        if path.exists():\n"
     "            # best effort\n"
     "            await conn.close()\n"
     "        elif key in cache:\n"
     "            del cache[key]\n"
     "        else:\n"
     "            pass\n",
     {}},
    {"CleanupIfWithAssert",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        if path.exists():\n"
     "            path.unlink()\n"
     "            assert not path.exists()\n",
     {"5:9 QV001"}},
    {"CleanupIfWithHelperAssertInCondition",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        if self.assertTrue(x):\n"
     "            close()\n",
     {"5:9 QV001"}},
    {"CleanupIfWithReturn",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        if done:\n"
     "            return\n",
     {"5:9 QV001"}},
    {"CleanupIfWithRaise",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        if failed:\n"
     "            raise RuntimeError()\n",
     {"5:9 QV001"}},
    {"CleanupIfWithWith",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        if held:\n"
     "            with lock:\n"
     "                release()\n",
     {"5:9 QV001"}},
    {"CleanupIfWithNestedIf",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        if a:\n"
     "            if b:\n"
     "                close()\n",
     {"5:9 QV001"}},
    {"CleanupIfWithNonCleanupElse",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        if a:\n"
     "            close()\n"
     "        else:\n"
     "            return\n",
     {"5:9 QV001"}},
    {"CleanupIfInTryBody",
     "def test_a():\n"
     "    try:\n"
     "        if path.exists():\n"
     "            path.unlink()\n"
     "    finally:\n"
     "        close()\n",
     {"3:9 QV001"}},
    {"CleanupIfInTestBody",
     "def test_a():\n"
     "    if path.exists():\n"
     "        path.unlink()\n",
     {"2:5 QV001"}},
    {"CleanupIfNestedDeeperInFinally",
     "def test_a():\n"
     "    try:\n"
     "        act()\n"
     "    finally:\n"
     "        with lock:\n"
     "            if path.exists():\n"
     "                path.unlink()\n",
     {"6:13 QV001"}},
};
// The exemption needs an if that stands directly in the finally block and has only cleanup in its
// branches: calls, awaits, del, pass and comments qualify. An assert, return, raise, with or
// nested if in a branch loses it, and so does an assertion helper in the condition. One bad branch
// is enough, and the finding then points at the outer if (5:9), not at the offending line. Inside
// a with in the finally block the same if is reported, at 6:13.
INSTANTIATE_TEST_SUITE_P(Cleanup, QV001Cases, ::testing::ValuesIn(kCleanup),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QV001ConditionalTestLogic, Message) {
  EXPECT_EQ(
      testing::messages_of(kRule, "def test_a():\n    while x:\n        pass\n"),
      std::vector<std::string>{"2:5 QV001 test function has conditional logic (if/for/while/try)"});
}

TEST(QV001ConditionalTestLogic, ExtraHelpersCountAsAssertions) {
  const std::string_view source =
      "def test_a():\n"
      "    for c in cases:\n"
      "        expect(c)\n"
      "    assert cases\n";
  // A local copy, so the added helper does not reach the other tests.
  Config config = default_config();
  // The helper names live in the settings of QV003, yet this rule reads them too. A change to how
  // that set is matched therefore affects both rules.
  config.settings.edit<Qv003Settings>().assert_helpers.insert("expect");
  // With the defaults, expect(c) is an ordinary call, so the loop is one of side effects in a test
  // that asserts elsewhere, and it is reported.
  EXPECT_EQ(findings_of(kRule, source), std::vector<std::string>{"2:5 QV001"});
  // Once expect counts as an assertion, the same loop becomes an assertion loop and is exempt.
  EXPECT_EQ(findings_of(kRule, source, config), std::vector<std::string>{});
}

TEST(QV001ConditionalTestLogic, DeeplyNestedExpressionDoesNotExhaustTheStack) {
  // A walk that recursed once per parenthesis would need 20000 nested calls here, enough to
  // threaten the stack.
  const std::string nested = std::string(20000, '(') + "1" + std::string(20000, ')');
  const std::string source = "def test_deep():\n    for case in cases:\n        x = " + nested +
                             "\n        assert x\n    if x:\n        pass\n";
  EXPECT_EQ(findings_of(kRule, source), std::vector<std::string>{"5:5 QV001"});
}

// Every Python example of the document, linted: a finding exactly on the lines marked as
// firing, and nowhere else.
TEST(QV001ConditionalTestLogic, DocumentExamplesBehaveAsDescribed) {
  // The set is compared whole, so the test also fails when one of these sections is no longer
  // among the results.
  EXPECT_EQ(testing::check_document_examples(kRule),
            (std::set<std::string>{"Positive example", "Negative example", "Suppression"}));
}

// The inline directives of the document sit on a line of the header the finding points at:
// on the keyword line, or on the closing line of a multi-line header.
TEST(QV001ConditionalTestLogic, DocumentSuppressionExamplesMarkTheReportedStatement) {
  // One inner vector per Suppression block, in document order, so a block without findings still
  // takes a place.
  std::vector<std::vector<std::string>> findings;
  for (const testing::CodeBlock& block : testing::code_blocks(kRule.docs())) {
    if (block.language == "python" && block.heading == "Suppression") {
      // The block is linted twice. Without its directives it shows what the rule would report;
      // with them it must be silent. The second check alone would also pass for code that never
      // broke the rule.
      findings.push_back(findings_of(kRule, testing::without_directives(block.code)));
      EXPECT_EQ(findings_of(kRule, block.code), std::vector<std::string>{}) << block.code;
    }
  }
  const std::vector<std::vector<std::string>> expected = {
      {"2:5 QV001"},  // `while` on the line of the directive
      {"2:5 QV001"},  // `for` whose header closes on the line of the directive
      {},             // the file-level directive
  };
  // Comparing the outer list fixes the number and order of the blocks too, so a new Python example
  // under Suppression needs its own row above.
  EXPECT_EQ(findings, expected);
}

}  // namespace
}  // namespace quorvel

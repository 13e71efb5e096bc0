/*
 * Checks uses of mock assertions that cannot fail: a name that lacks the `assert_` prefix, or a
 * real assertion that is named but never called. The first test fixes the wording for each form.
 * The second adds definitions to one fixed source and checks which of its two findings disappear.
 */
#include "rules/qv104_fake_mock_assertion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;
using testing::messages_of;

const QV104FakeMockAssertion kRule;

TEST(QV104FakeMockAssertion, MessageSaysWhatToCallAndWhere) {
  const std::string source =
      "def test_a(m):\n"
      "    m.called_once_with(1)\n"
      "    assert m.called_once_with(1)\n"
      "    m.assert_called_once\n"
      "    assert m.assert_called_once\n"
      "    n = Mock()\n"
      "    assert n.has_awaits([])\n";
  EXPECT_EQ(messages_of(kRule, source),
            (std::vector<std::string>{
                "2:5 QV104 `called_once_with` is not a mock assertion and cannot fail; call "
                "`assert_called_once_with`",
                "4:5 QV104 mock assertion `assert_called_once` is not called and cannot fail; "
                "call it",
                "5:12 QV104 mock assertion `assert_called_once` is not called and cannot fail; "
                "call it as a statement",
                "7:12 QV104 `has_awaits` is not a mock assertion and cannot fail; call "
                "`assert_has_awaits` as a statement",
            }));
}

// A name the file gives a meaning of its own is the file's fake, wherever the fake is used.
TEST(QV104FakeMockAssertion, LeavesNamesTheFileDefinesAlone) {
  struct Case {
    std::string_view definition;
    std::vector<std::string> expected;
  };
  const std::string tests =
      "def test_a(handle):\n"
      "    handle.called_once_with(1)\n"
      "    handle.assert_called_once\n";
  // The empty definition is the baseline with both findings. A method, a property, a class
  // attribute or an assignment to an attribute excuses its own name only, so the other finding
  // stays.
  const Case cases[] = {
      {"", {"2:5 QV104", "3:5 QV104"}},
      {"class Handle:\n    def called_once_with(self, value):\n        return True\n",
       {"3:5 QV104"}},
      {"class Handle:\n    @property\n    def assert_called_once(self):\n        assert self.n\n",
       {"2:5 QV104"}},
      {"class Handle:\n    called_once_with = staticmethod(check)\n", {"3:5 QV104"}},
      {"def make():\n    handle.called_once_with = lambda value: True\n", {"3:5 QV104"}},
      // Another name, or a parameter of that name, defines nothing.
      {"def called_once(self):\n    pass\n", {"2:5 QV104", "3:5 QV104"}},
      {"def make(called_once_with):\n    pass\n", {"2:5 QV104", "3:5 QV104"}},
  };
  for (const Case& c : cases) {
    // The definition goes after the tests, which keeps the line numbers fixed and shows that a
    // definition counts even when it follows the use.
    const std::string source = tests + std::string(c.definition);
    EXPECT_EQ(findings_of(kRule, source), c.expected) << source;
  }
}

TEST(QV104FakeMockAssertion, DocumentExamplesBehaveAsDescribed) {
  EXPECT_EQ(testing::check_document_examples(kRule),
            (std::set<std::string>{"Positive example", "Negative example", "Suppression"}));
}

}  // namespace
}  // namespace quorvel

/*
 * Checks test classes that pytest does not collect because they have a constructor, whether
 * written in the class, inherited or generated by a decorator. The message cases fix how each
 * source of the constructor is named and how the tests are counted. A separate test covers the key
 * that baselines use, which must stay the same when only that count changes.
 */
#include "rules/qv106_uncollected_test_class.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;
using testing::messages_of;

const QV106UncollectedTestClass kRule;

TEST(QV106UncollectedTestClass, MessageNamesTheConstructorAndTheTestsThatNeverRun) {
  struct Case {
    std::string_view source;
    std::string message;
  };
  const Case cases[] = {
      {"class TestA:\n    def __init__(self):\n        pass\n    def test_a(self):\n        pass\n"
       "    def test_b(self):\n        pass\n",
       "1:7 QV106 test class has `__init__`, so pytest never collects it and none of its 2 tests "
       "runs; move the setup into `setup_method` or a fixture"},
      // pytest names `__init__` when the class has both.
      {"class TestA:\n    def __new__(cls):\n        pass\n    def __init__(self):\n        pass\n"
       "    def test_a(self):\n        pass\n",
       "1:7 QV106 test class has `__init__`, so pytest never collects it and its test never runs; "
       "move the setup into `setup_method` or a fixture"},
      {"class Base:\n    def __new__(cls):\n        pass\nclass TestA(Base):\n"
       "    def test_a(self):\n        pass\n",
       "4:7 QV106 test class inherits `__new__` from `Base`, so pytest never collects it and its "
       "test never runs; move the setup into `setup_method` or a fixture"},
      {"@attr.s\nclass TestA:\n    def test_a(self):\n        pass\n",
       "2:7 QV106 test class gets `__init__` from `@attr.s`, so pytest never collects it and its "
       "test never runs; move the setup into `setup_method` or a fixture"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(messages_of(kRule, c.source), std::vector<std::string>{c.message}) << c.source;
  }
}

// A baseline keeps matching the finding while tests are added to the class.
TEST(QV106UncollectedTestClass, BaselineKeyLeavesOutTheCountOfTests) {
  // These are bare messages, without the position and rule code that the lists above carry. They
  // differ only after "never collects it and".
  const std::string_view one =
      "test class has `__init__`, so pytest never collects it and its test never runs; move the "
      "setup into `setup_method` or a fixture";
  const std::string_view two =
      "test class has `__init__`, so pytest never collects it and none of its 2 tests runs; move "
      "the setup into `setup_method` or a fixture";
  // The key ends before ", so pytest never", ahead of the part that depends on the count.
  EXPECT_EQ(kRule.baseline_key(one), "test class has `__init__`");
  EXPECT_EQ(kRule.baseline_key(two), kRule.baseline_key(one));
  // The key keeps where the constructor comes from, so an inherited one is not matched by the
  // entry for one written in the class.
  EXPECT_NE(kRule.baseline_key("test class inherits `__init__` from `Base`, so pytest never"),
            kRule.baseline_key(one));
}

TEST(QV106UncollectedTestClass, DocumentExamplesBehaveAsDescribed) {
  EXPECT_EQ(testing::check_document_examples(kRule),
            (std::set<std::string>{"Positive example", "Negative example", "Suppression"}));
}

}  // namespace
}  // namespace quorvel

/*
 * Checks assertions inside a `try` whose handler catches the failure, so that the test passes
 * anyway. The first test fixes the message for each shape of handler and of assertion. The second
 * shows that a configured helper matters on both sides: in the `try` it is an assertion that can
 * be swallowed, in the handler it is one that can still fail the test. Findings point at the
 * assertion, not at the handler.
 */
#include "rules/qv105_swallowed_assertion.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "rules/qv003_no_assertion.h"
#include "support/rule_harness.h"

namespace quorvel {
namespace {

using testing::findings_of;
using testing::messages_of;

const QV105SwallowedAssertion kRule;

// The message quotes the handler as written, on one line, and suggests the fix the shape calls
// for: an unconditional failure stands for an error the code should have raised, a handler of
// AssertionError itself expects the failure, a broader one hides it.
TEST(QV105SwallowedAssertion, MessageNamesTheHandlerAndTheFix) {
  struct Case {
    std::string_view source;
    std::string expected;
  };
  const Case cases[] = {
      {"def test_a():\n    try:\n        assert f()\n    except Exception as e:\n        pass\n",
       "3:9 QV105 assertion cannot fail the test: `except Exception:` swallows it; move it after "
       "the `try` or re-raise"},
      {"def test_a():\n    try:\n        assert f()\n    except:\n        pass\n",
       "3:9 QV105 assertion cannot fail the test: `except:` swallows it; move it after the `try` "
       "or re-raise"},
      {"def test_a():\n    try:\n        assert_same(a, b)\n    except (KeyError,\n"
       "            AssertionError):\n        pass\n",
       "3:9 QV105 assertion cannot fail the test: `except (KeyError, AssertionError):` swallows "
       "it; expect the failure with `pytest.raises` or fail in `else:`"},
      {"def test_a():\n    try:\n        parse('')\n        self.fail('parsed')\n"
       "    except Exception:\n        pass\n",
       "4:9 QV105 `self.fail(...)` cannot fail the test: `except Exception:` swallows it; catch "
       "only the expected error or use `pytest.raises`"},
      {"def test_a():\n    try:\n        parse('')\n        assert False, 'parsed'\n"
       "    except:\n        pass\n",
       "4:9 QV105 `assert False` cannot fail the test: `except:` swallows it; catch only the "
       "expected error or use `pytest.raises`"},
      {"def test_a():\n    try:\n        assert f()\n    except* AssertionError:\n        pass\n",
       "3:9 QV105 assertion cannot fail the test: `except* AssertionError:` swallows it; expect "
       "the failure with `pytest.raises` or fail in `else:`"},
  };
  // Each source must give exactly one message, so a second finding for the same `try` would fail
  // here.
  for (const Case& c : cases) {
    EXPECT_EQ(messages_of(kRule, c.source), std::vector<std::string>{c.expected}) << c.source;
  }
}

// The assertion helpers are QV003's, configured names included.
TEST(QV105SwallowedAssertion, ConfiguredHelpersAreAssertions) {
  Config config = default_config();
  config.settings.edit<Qv003Settings>().assert_helpers.insert({"verify"});
  const std::string_view swallowed =
      "def test_a():\n    try:\n        verify(f())\n    except Exception:\n        pass\n";
  // By default `verify` is a plain call, so the `try` holds no assertion to swallow.
  EXPECT_EQ(findings_of(kRule, swallowed), std::vector<std::string>{});
  EXPECT_EQ(findings_of(kRule, swallowed, config), std::vector<std::string>{"3:9 QV105"});
  const std::string_view failing_handler =
      "def test_a():\n    try:\n        assert f()\n    except Exception:\n        verify(None)\n";
  EXPECT_EQ(findings_of(kRule, failing_handler), std::vector<std::string>{"3:9 QV105"});
  EXPECT_EQ(findings_of(kRule, failing_handler, config), std::vector<std::string>{});
}

TEST(QV105SwallowedAssertion, DocumentExamplesBehaveAsDescribed) {
  EXPECT_EQ(testing::check_document_examples(kRule),
            (std::set<std::string>{"Positive example", "Negative example", "Suppression"}));
}

}  // namespace
}  // namespace quorvel

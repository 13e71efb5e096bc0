/*
 * Fills a Config with default globs and string copies of both built-in name arrays; fields it
 * leaves alone keep their declared initializers.
 */
#include "config.h"

namespace quorvel {

Config default_config() {
  Config config;
  config.include = {"tests/**/*.py", "**/test_*.py", "**/*_test.py", "**/conftest.py"};
  config.exclude = {"**/fixtures/**"};
  config.assert_helpers.insert(BUILTIN_ASSERT_HELPERS.begin(), BUILTIN_ASSERT_HELPERS.end());
  config.pure_callees.insert(BUILTIN_PURE_CALLEES.begin(), BUILTIN_PURE_CALLEES.end());
  return config;
}

}  // namespace quorvel

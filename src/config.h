#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvel {

// Hash for sets of names that are looked up with string views.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// A set of names with exact, case-sensitive membership.
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// The assertion helpers recognised without configuration.
inline constexpr std::array<std::string_view, 32> BUILTIN_ASSERT_HELPERS = {
    "assertEqual",          "assertNotEqual",     "assertTrue",       "assertFalse",
    "assertIs",             "assertIsNot",        "assertIsNone",     "assertIsNotNone",
    "assertIn",             "assertNotIn",        "assertIsInstance", "assertNotIsInstance",
    "assertRaises",         "assertRaisesRegex",  "assertWarns",      "assertWarnsRegex",
    "assertAlmostEqual",    "assertNotAlmostEqual", "assertGreater",  "assertGreaterEqual",
    "assertLess",           "assertLessEqual",    "assertRegex",      "assertNotRegex",
    "assertCountEqual",     "assertListEqual",    "assertTupleEqual", "assertDictEqual",
    "assertSetEqual",       "assertMultiLineEqual", "assertSequenceEqual", "fail",
};

// Callees that only parse the literal they are given and never open it.
inline constexpr std::array<std::string_view, 7> BUILTIN_PURE_CALLEES = {
    "urlparse", "urlsplit", "urljoin", "urldefrag", "PurePath", "PurePosixPath", "PureWindowsPath",
};

// The resolved settings of one run, read-only once built.
struct Config {
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  NameSet disabled_rules;
  NameSet assert_helpers;
  std::size_t max_asserts = 4;
  std::vector<std::string> allowed_prefixes;  // never holds an empty string
  NameSet pure_callees;
  std::size_t qv006_max_patches = 3;
  std::size_t qv008_max_patches = 3;
};

// The configuration used when no configuration file applies.
Config default_config();

}  // namespace quorvel

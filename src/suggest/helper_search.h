#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/config.h"
#include "suggest/evidence.h"
#include "suggest/module_index.h"

// The search for the project's own assertion helpers.
namespace quorvel::suggest {

using DefinitionsByName = std::unordered_map<std::string, std::vector<Definition>>;

// The assertion helpers that the tests without an assertion call, and what the search found.
struct HelperSearch {
  std::map<std::string, std::size_t> called_by_flagged;  // name: how many such tests call it
  DefinitionsByName definitions;
  NameSet helpers;        // to suggest
  NameSet pytester;       // of the helpers, those of pytest's pytester API
  NameSet pytest_checks;  // of the helpers, pytest's raises, warns and deprecated_call
  std::vector<std::pair<std::string, std::size_t>> reviewed;  // named like helpers, not found
  // Helpers of test modules that tests of other modules call, where the name may mean another
  // function.
  std::vector<std::pair<std::string, std::size_t>> collisions;
};

// Follows the names that tests without an assertion call into their definitions: in the linted
// files, then in the project's modules, kSearchDepth calls deep. A name is a helper when every
// definition found asserts, or when it belongs to pytest's pytester API in a suite that uses
// it, or is one of pytest's checks called with the code to run and not defined in the
// project; never when it is a well-known function of the language or of common packages, or a test.
// The `assumed` names count as helpers inside the definitions, as they will once suggested.
HelperSearch find_helpers(const std::vector<FileEvidence>& files, const Config& config,
                          const ModuleIndex& index, const NameSet& assumed);

// Fixtures whose tests measure instead of asserting, with how many tests reported without an
// assertion take each.
struct FixtureSettings {
  std::map<std::string, std::size_t> tests;
};

// Whether the test takes one of the fixtures.
bool takes_one_of(const TestEvidence& test, const std::map<std::string, std::size_t>& fixtures);

FixtureSettings find_fixture_settings(const std::vector<FileEvidence>& files);

}  // namespace quorvel::suggest

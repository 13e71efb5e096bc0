/*
 * Turns the evidence from the linted files into proposed settings and applies such a proposal to a
 * configuration. Helpers are settled first, because the literal settings depend on them.
 */
#include "suggest/proposal.h"

#include <utility>

namespace quorvel::suggest {

Proposal propose(const std::vector<FileEvidence>& files, const Config& config,
                 const ModuleIndex& index) {
  // Bounds the searches to eight in all, counting the first; if the set has not settled by then,
  // the last result stands.
  constexpr int kMaxRounds = 8;
  HelperSearch search = find_helpers(files, config, index, {});
  for (int round = 1; round < kMaxRounds; ++round) {
    // Each round assumes the helpers of the one before, which can reveal more: {a}, then {a, b},
    // then {a, b} again, which ends the loop.
    HelperSearch next = find_helpers(files, config, index, search.helpers);
    const bool settled = next.helpers == search.helpers;
    search = std::move(next);
    if (settled) break;
  }
  // A literal passed to a proposed helper is then recognized as an assertion's argument, as it
  // would be once the proposal is adopted.
  Config with_helpers = config;
  with_helpers.settings.edit<Qv003Settings>().assert_helpers.insert(search.helpers.begin(),
                                                                    search.helpers.end());
  LiteralSettings literals = find_literal_settings(files, with_helpers, index);
  return Proposal{std::move(search), find_fixture_settings(files), std::move(literals)};
}

Config configured_with(const Config& config, const Proposal& proposal) {
  Config configured = config;
  Qv003Settings& no_assertion = configured.settings.edit<Qv003Settings>();
  no_assertion.assert_helpers.insert(proposal.helpers.helpers.begin(),
                                     proposal.helpers.helpers.end());
  for (const auto& [fixture, count] : proposal.fixtures.tests) {
    no_assertion.exempt_fixtures.insert(fixture);
  }
  const LiteralSettings& literals = proposal.literals;
  Qv005Settings& mystery_guest = configured.settings.edit<Qv005Settings>();
  mystery_guest.pure_callees.insert(literals.callees.begin(), literals.callees.end());
  for (const auto& [host, count] : literals.hosts) mystery_guest.allowed_hosts.push_back(host);
  // A zero count means the setting is not proposed, so the configured value stays.
  if (literals.docstrings > 0) mystery_guest.docstrings = false;
  if (literals.routes > 0) mystery_guest.absolute_paths = AbsolutePaths::System;
  return configured;
}

}  // namespace quorvel::suggest

#include "suggest/relint.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

namespace quorvel::suggest {
namespace {

bool finding_order(const Finding& a, const Finding& b) {
  return std::tie(a.line, a.column, a.code, a.message) <
         std::tie(b.line, b.column, b.code, b.message);
}

// The findings of `now` that `before` did not have.
std::vector<Finding> appeared(std::vector<Finding> before, std::vector<Finding> now) {
  std::ranges::sort(before, finding_order);
  std::ranges::sort(now, finding_order);
  std::vector<Finding> fresh;
  std::ranges::set_difference(now, before, std::back_inserter(fresh), finding_order);
  return fresh;
}

// The findings a helper makes appear.
struct Appearance {
  std::size_t count = 0;
  std::set<std::string> codes;
  std::string first;  // where the first one is, as shown
};

// "a QV001 finding appear at FILE:LINE", "3 QV001 findings appear, the first at FILE:LINE".
std::string described(const Appearance& appearance) {
  std::string codes;
  for (const std::string& code : appearance.codes) codes += (codes.empty() ? "" : "/") + code;
  if (appearance.count == 1) return "a " + codes + " finding appear at " + appearance.first;
  return std::to_string(appearance.count) + " " + codes + " findings appear, the first at " +
         appearance.first;
}

}  // namespace

// The per-file counts of findings by rule code.
std::map<std::string_view, std::size_t> count_by_rule(std::span<const Finding> findings) {
  std::map<std::string_view, std::size_t> counts;
  for (const Finding& finding : findings) ++counts[finding.code];
  return counts;
}

Result<Settled> settle(const std::vector<FileEvidence>& files, std::span<const Finding> findings,
                       const Config& config, Proposal proposal, const Relint& relint,
                       const ShowPath& shown) {
  NameSet& helpers = proposal.helpers.helpers;
  const HelperSearch& search = proposal.helpers;
  // Whether a test's findings can change when `names` become helpers: its no-assertion finding
  // can go; and where it has a branch, a conditional-test-logic finding can appear when it
  // asserts only through them, or go when a loop of it calls them.
  const auto calls_in_scope = [](const TestEvidence& test, const NameSet& names) {
    const auto calls = [&](const std::vector<std::string>& callees) {
      return std::ranges::any_of(callees,
                                 [&](const std::string& callee) { return names.contains(callee); });
    };
    if (!test.flagged && !test.branches) return false;
    return calls(test.asserts ? test.loop_callees : test.callees);
  };
  const auto changes = [&](const FileEvidence& file) {
    return std::ranges::any_of(
               file.tests,
               [&](const TestEvidence& test) { return calls_in_scope(test, helpers); }) ||
           std::ranges::any_of(file.literals,
                               [&](const LiteralEvidence& literal) {
                                 return silenced_by(literal, proposal.literals).has_value();
                               }) ||
           std::ranges::any_of(file.tests, [&](const TestEvidence& test) {
             return test.flagged && takes_one_of(test, proposal.fixtures.tests);
           });
  };
  // Findings can appear only where a test with a branch comes to assert through a new helper.
  // Those files go first, until no helper is left out any more, so that the others are
  // linted once, with the helpers that stay.
  const auto may_gain = [&](const FileEvidence& file) {
    return std::ranges::any_of(file.tests, [&](const TestEvidence& test) {
      return test.branches && !test.asserts &&
             std::ranges::any_of(
                 test.callees, [&](const std::string& callee) { return helpers.contains(callee); });
    });
  };
  bool probing = true;
  Applied applied;
  std::unordered_map<std::size_t, std::vector<Finding>> relinted;
  for (;;) {
    const Config suggested = configured_with(config, proposal);
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!relinted.contains(i) && (probing ? may_gain(files[i]) : changes(files[i]))) {
        pending.push_back(i);
      }
    }
    std::vector<Result<std::vector<Finding>>> linted(pending.size(), std::vector<Finding>{});
    tbb::parallel_for(std::size_t{0}, pending.size(), [&](std::size_t i) {
      linted[i] = relint(files[pending[i]].path, suggested);
    });
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (!linted[i]) {
        return with_context("running lint", std::move(linted[i].error()));
      }
      relinted[pending[i]] = std::move(*linted[i]);
    }
    // A helper that makes a test assert can take it out of an exemption that only tests
    // without an assertion have, which shows a real smell of that test. Each new finding is
    // laid to the new helper of its test that the fewest tests need.
    std::map<std::string, Appearance> appearances;
    bool unexplained = false;
    for (std::size_t index = 0; index < files.size(); ++index) {
      const auto relinted_file = relinted.find(index);
      if (relinted_file == relinted.end()) continue;
      const FileEvidence& file = files[index];
      for (const Finding& fresh : appeared(file.findings, relinted_file->second)) {
        std::optional<std::string> culprit;
        for (const TestEvidence& test : file.tests) {
          if (fresh.line < test.first_line || fresh.line > test.last_line) continue;
          for (const std::string& callee : test.callees) {
            if (helpers.contains(callee) &&
                (!culprit ||
                 search.called_by_flagged.at(callee) < search.called_by_flagged.at(*culprit))) {
              culprit = callee;
            }
          }
        }
        if (!culprit) {
          unexplained = true;
          continue;
        }
        Appearance& appearance = appearances[*culprit];
        if (appearance.count++ == 0) {
          appearance.first = shown(file.path) + ":" + std::to_string(fresh.line);
        }
        appearance.codes.insert(std::string(fresh.code));
      }
    }
    // A helper stays where it takes more tests out of the no-assertion findings than it makes
    // findings appear.
    NameSet dropped;
    for (const auto& [name, appearance] : appearances) {
      if (appearance.count >= search.called_by_flagged.at(name)) dropped.insert(name);
    }
    if (unexplained) {
      // Only helpers can make findings appear; should anything else, nothing is suggested.
      helpers = {};
      proposal.fixtures = {};
      proposal.literals = {};
      relinted.clear();
      continue;
    }
    if (dropped.empty()) {
      if (!probing) {
        for (const auto& [name, appearance] : appearances) {
          applied.appearing[name] = "makes " + described(appearance);
        }
        break;
      }
      probing = false;
      continue;
    }
    for (const std::string& name : dropped) {
      helpers.erase(name);
      applied.left_out[name] = "left out: makes " + described(appearances[name]);
    }
    std::erase_if(relinted, [&](const auto& entry) {
      return std::ranges::any_of(files[entry.first].tests, [&](const TestEvidence& test) {
        return calls_in_scope(test, dropped);
      });
    });
  }
  applied.after = count_by_rule(findings);
  for (const auto& [index, relinted_findings] : relinted) {
    for (const auto& [code, count] : count_by_rule(files[index].findings)) {
      applied.after[code] -= count;
    }
    for (const auto& [code, count] : count_by_rule(relinted_findings)) applied.after[code] += count;
  }
  return Settled{std::move(proposal), std::move(applied)};
}

}  // namespace quorvel::suggest

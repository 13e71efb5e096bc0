/*
 * Scans the targets once and turns what the tests show into configuration text, headed by finding
 * counts per rule before and after. A callback run during the scan gathers evidence per file under
 * a lock, and the list is then sorted by path. Folders that pytest leaves out are taken from that
 * list first, so the proposal, its settling and the "after" counts all rest on the remaining
 * files. The helpers above the entry point turn the settled result into entries of a block, where
 * values already configured come before new ones, so that pasting the block does not lose them.
 */
#include "suggest/suggest_config.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <span>

#include "engine/lint.h"
#include "engine/suppress.h"
#include "reports/report.h"
#include "rules/registry.h"
#include "suggest/evidence.h"
#include "suggest/helper_search.h"
#include "suggest/literal_settings.h"
#include "suggest/module_index.h"
#include "suggest/proposal.h"
#include "suggest/pytest_config.h"
#include "suggest/relint.h"
#include "suggest/render.h"
#include "text/glob.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

using namespace suggest;

// The names of `configured` that are not built in, sorted.
std::vector<std::string> configured_extras(const NameSet& configured,
                                           std::span<const std::string_view> built_in) {
  // The lookup is linear, which suits short built-in tables. With an empty `built_in` every
  // configured name comes back, and fixture_entries relies on that.
  std::vector<std::string> extras;
  for (const std::string& name : configured) {
    if (std::ranges::find(built_in, name) == built_in.end()) extras.push_back(name);
  }
  std::ranges::sort(extras);
  return extras;
}

// "a", "a and b", "a, b and c", "a, b, c and 2 more".
std::string listed(const std::vector<std::string>& items) {
  constexpr std::size_t kShown = 3;
  std::string text;
  const std::size_t shown = std::min(items.size(), kShown);
  for (std::size_t i = 0; i < shown; ++i) {
    // The test is against the full size, not `shown`, so " and " joins the last two items only
    // when nothing is cut off. With 4 items the loop gives "a, b, c" and the line after it adds "
    // and 1 more".
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  if (items.size() > kShown) text += " and " + std::to_string(items.size() - kShown) + " more";
  return text;
}

// A folder that pytest never collects and that holds findings, as an exclude glob.
struct Exclusion {
  std::string glob;
  std::string evidence;
  // Stays 0 until every glob is known; the second pass over the files in uncollected_folders fills
  // it in.
  std::size_t findings = 0;
};

// Paths are compared piece by piece later, so both sides must have this same form. Normalizing is
// purely lexical: ".." is folded without following symbolic links. If the absolute path cannot be
// had, the path is normalized as given.
std::filesystem::path absolute_normal(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

// The folders of `files` that pytest's configuration in `home_dir` leaves out and that hold
// findings, as exclude globs relative to `home_dir`. A glob is proposed only when every linted
// file it matches is one that pytest never collects, none of them in a folder with a pytest
// configuration of its own; the files the globs match are taken out of `files`, exactly as
// `check` will leave them out. A configuration that cannot be read proposes nothing and is
// told of in `warnings`.
std::vector<Exclusion> uncollected_folders(std::vector<FileEvidence>& files,
                                           const std::filesystem::path& home_dir,
                                           const Config& config,
                                           std::vector<std::string>& warnings) {
  const std::filesystem::path root = absolute_normal(home_dir);
  // Three outcomes are told apart: an error, which is passed on as a warning; an empty optional,
  // meaning there is no pytest configuration and so nothing to propose; and a collection to judge
  // the files by.
  Result<std::optional<PytestCollection>> read = read_pytest_collection(root, root);
  if (!read) {
    warnings.push_back(read.error().text() + "; no folder is proposed for exclusion");
    return {};
  }
  if (!*read) return {};
  const PytestCollection& collection = **read;
  // Remembers for each folder whether it holds a pytest configuration. `left_out` runs again for
  // many files of the same folders, and without the cache each run would look at the disk again.
  std::map<std::filesystem::path, bool> own_configuration;
  // Why pytest never collects the file, by its path below the configuration's folder; none
  // when it does, or when a pytest configuration of its own may collect it.
  const auto left_out = [&](const std::filesystem::path& relative) -> std::optional<Uncollected> {
    // An empty relative path means that no lexical relation to the root exists, and a leading ".."
    // means the file lies outside it. This configuration says nothing about either, so the file
    // counts as one that may be collected. The check also guarantees a first component for the
    // loop below.
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    std::filesystem::path dir = collection.root;
    // Stops before the last component, the file name. For "a/b/test_x.py" it looks into a and a/b
    // below the root, but not into the root itself, whose configuration is the one being applied.
    for (auto part = relative.begin(); std::next(part) != relative.end(); ++part) {
      dir /= *part;
      const auto [cached, inserted] = own_configuration.try_emplace(dir, false);
      if (inserted) cached->second = holds_pytest_configuration(dir);
      if (cached->second) return std::nullopt;
    }
    return uncollected(collection, relative);
  };
  // Runs parallel to `files` by index, so `files` must keep its order and size until the erase
  // near the end.
  std::vector<std::filesystem::path> relatives;
  for (const FileEvidence& file : files) {
    relatives.push_back(absolute_normal(file.path).lexically_relative(collection.root));
  }
  std::map<std::string, Exclusion> found;
  std::map<std::string, Glob> compiled;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Only a file with findings can bring up a glob, but files without findings still count below,
    // where a glob is checked for hiding collected tests.
    if (files[i].findings.empty()) continue;
    const std::optional<Uncollected> reason = left_out(relatives[i]);
    if (!reason || found.contains(reason->glob) ||
        std::ranges::find(config.exclude, reason->glob) != config.exclude.end()) {
      continue;
    }
    // A configuration file holds only Unicode text, so a folder whose name is not UTF-8 cannot
    // be named in it.
    if (!is_valid_utf8(reason->glob)) continue;
    Result<Glob> glob = compile_glob(reason->glob);
    // A glob that does not compile, or does not match the very file it was derived from, would not
    // exclude what its evidence claims, so it is dropped.
    if (!glob || !glob_matches(*glob, relatives[i].generic_string())) continue;
    // Looks at every linted file, not just those with findings. One match that pytest may collect
    // is enough to reject the glob, since excluding it would silence a test that really runs.
    const bool hides_collected = std::ranges::any_of(relatives, [&](const auto& relative) {
      return glob_matches(*glob, relative.generic_string()) && !left_out(relative);
    });
    if (hides_collected) continue;
    found[reason->glob] = Exclusion{reason->glob, reason->evidence, 0};
    compiled.emplace(reason->glob, std::move(*glob));
  }
  // A second pass is needed because a glob accepted late can also match files seen earlier. Each
  // file is credited to the first matching glob in key order and the loop then stops, so
  // overlapping globs do not count its findings twice.
  std::vector<bool> excluded(files.size(), false);
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (auto& [text, glob] : compiled) {
      if (!glob_matches(glob, relatives[i].generic_string())) continue;
      found[text].findings += files[i].findings.size();
      excluded[i] = true;
      break;
    }
  }
  // The predicate gets no position, so a counter captured by reference follows the elements as
  // they are visited in order. The erase keeps the order of the remaining files, and the binary
  // search in suggest_config depends on that.
  std::size_t index = 0;
  std::erase_if(files, [&](const FileEvidence&) { return excluded[index++]; });
  std::vector<Exclusion> exclusions;
  for (auto& [glob, exclusion] : found) exclusions.push_back(std::move(exclusion));
  return exclusions;
}

// Setting `exclude` replaces its defaults, so the list keeps them.
std::vector<Entry> exclude_entries(const Config& config, const std::vector<Exclusion>& exclusions) {
  std::vector<Entry> entries;
  // Decides both whether the list is needed and how its old globs are labelled. A list that
  // differs from the defaults is written out even with no new exclusion, so the pasted block still
  // carries it.
  const bool default_exclude = config.exclude == default_config().exclude;
  if (exclusions.empty() && default_exclude) return entries;
  for (const std::string& glob : config.exclude) {
    entries.push_back({glob, default_exclude ? "default" : "configured", false});
  }
  for (const Exclusion& exclusion : exclusions) {
    entries.push_back({exclusion.glob,
                       "pytest never collects it: " + exclusion.evidence + "; " +
                           count_of(exclusion.findings, "finding", "findings"),
                       false});
  }
  return entries;
}

std::vector<Entry> helper_entries(const Config& config, const HelperSearch& search,
                                  const Applied& applied, const ShowPath& shown) {
  // Where a helper is defined, as "FILE:LINE and FILE:LINE".
  const auto defined_at = [&](const std::string& name) {
    std::vector<std::string> places;
    // Throws when the name has no entry in `definitions`, so call this only for names whose
    // definition was found.
    for (const Definition& definition : search.definitions.at(name)) {
      places.push_back(shown(definition.path) + ":" + std::to_string(definition.line));
    }
    // Makes the text independent of the order in which definitions were found. The places are
    // compared as text, so "a.py:10" comes before "a.py:9".
    std::ranges::sort(places);
    return listed(places);
  };
  std::vector<Entry> entries;
  for (const std::string& name : configured_extras(
           config.settings.of<Qv003Settings>().assert_helpers, kBuiltinAssertHelpers)) {
    entries.push_back({name, "configured", false});
  }
  // `called_by_flagged` holds every name that the flagged tests call, helpers or not, so it
  // supplies the counts while `helpers` decides what is proposed.
  for (const auto& [name, count] : search.called_by_flagged) {
    if (!search.helpers.contains(name)) continue;
    std::string called =
        "; called by " + count_of(count, "test", "tests") + " reported without an assertion";
    if (const auto appearing = applied.appearing.find(name); appearing != applied.appearing.end()) {
      called += "; " + appearing->second;
    }
    // The two pytest sets are asked first, and only the last branch uses `defined_at`; a name
    // known from pytest therefore needs no definition in the project.
    if (search.pytest_checks.contains(name)) {
      entries.push_back(
          {name,
           "pytest's check called with the code to run: fails unless it raises or warns" + called,
           false});
    } else if (search.pytester.contains(name)) {
      entries.push_back(
          {name, "pytest's pytester API: checks a run's output or outcome" + called, false});
    } else {
      entries.push_back({name, "asserts; defined at " + defined_at(name) + called, false});
    }
  }
  // From here on the entries are passed with `true` and so are commented out: they show the user
  // what was considered and why, without taking effect when the block is pasted.
  for (const auto& [name, reason] : applied.left_out) entries.push_back({name, reason, true});
  for (const auto& [name, count] : search.collisions) {
    entries.push_back({name,
                       "review: asserts where defined, at " + defined_at(name) +
                           ", but also called by tests of other files, where it may be another "
                           "function; called by " +
                           count_of(count, "test", "tests") + " reported without an assertion",
                       true});
  }
  for (const auto& [name, count] : search.reviewed) {
    entries.push_back({name,
                       "review: named like an assertion, no definition found; called by " +
                           count_of(count, "test", "tests") + " reported without an assertion",
                       true});
  }
  return entries;
}

// There are no built-in fixtures to subtract, so every exempt fixture of the configuration is
// repeated as configured before the ones found in tests.
std::vector<Entry> fixture_entries(const Config& config, const FixtureSettings& fixtures) {
  std::vector<Entry> entries;
  for (const std::string& name :
       configured_extras(config.settings.of<Qv003Settings>().exempt_fixtures, {})) {
    entries.push_back({name, "configured", false});
  }
  for (const auto& [name, count] : fixtures.tests) {
    entries.push_back({name,
                       "measures instead of asserting; taken by " +
                           count_of(count, "test", "tests") + " reported without an assertion",
                       false});
  }
  return entries;
}

// `absolute_paths = "system"` and `docstrings = false`, as QV005's table names them.
const std::string kSystemPathsOnly =
    std::string(setting_key<&Qv005Settings::absolute_paths>(kQv005SettingRows)) + " = \"" +
    std::string(kAbsolutePathsWords[static_cast<std::size_t>(AbsolutePaths::System)]) + "\"";
const std::string kNoDocstrings =
    std::string(setting_key<&Qv005Settings::docstrings>(kQv005SettingRows)) + " = false";

void add_mystery_guest_entries(Block& block, const Config& config, const LiteralSettings& settings,
                               const ShowPath& shown) {
  const Qv005Settings& configured = config.settings.of<Qv005Settings>();
  for (const std::string& host : configured.allowed_hosts) {
    block.allowed_hosts.push_back({host, "configured", false});
  }
  for (const auto& [host, count] : settings.hosts) {
    block.allowed_hosts.push_back(
        {host, std::string(host_evidence(host)) + "; " + count_of(count, "finding", "findings"),
         false});
  }
  for (const std::string& prefix : configured.allowed_prefixes) {
    block.allowed_prefixes.push_back({prefix, "configured", false});
  }
  std::vector<Entry>& values = block.mystery_guest_values;
  // A setting that is already on is repeated as configured, and only otherwise can evidence
  // propose it, so the same line cannot appear twice.
  if (configured.absolute_paths == AbsolutePaths::System) {
    values.push_back({kSystemPathsOnly, "configured", false});
  } else if (settings.routes > 0) {
    // With 3 routes and 1 machine path this reads "3 of 4 reported absolute paths name no system
    // or user root and no file call's argument". The singular or plural follows the total, 4, not
    // the 3.
    values.push_back({kSystemPathsOnly,
                      std::to_string(settings.routes) + " of " +
                          count_of(settings.routes + settings.machine_paths,
                                   "reported absolute path names", "reported absolute paths name") +
                          " no system or user root and no file call's argument",
                      false});
  }
  if (!configured.docstrings) {
    values.push_back({kNoDocstrings, "configured", false});
  } else if (settings.docstrings > 0) {
    values.push_back(
        {kNoDocstrings,
         count_of(settings.docstrings, "finding is a docstring", "findings are docstrings"),
         false});
  }
  // Gives an empty string when no definition of the builder is recorded, so the evidence then
  // simply goes from the shape to the count.
  const auto builder_at = [&](const std::string& name) -> std::string {
    const auto builder = settings.builders.find(name);
    if (builder == settings.builders.end()) return "";
    return ", defined at " + shown(builder->second.path) + ":" +
           std::to_string(builder->second.line);
  };
  for (const std::string& name : configured_extras(configured.pure_callees, kBuiltinPureCallees)) {
    block.extra_pure_callees.push_back({name, "configured", false});
  }
  for (const auto& [name, count] : settings.ranked) {
    const std::string removed =
        count_of(count, "finding is a direct argument", "findings are direct arguments");
    // Every name in `callees` must have an entry in `shapes`, because `at` throws otherwise.
    // Ranked names outside `callees` have no known shape and are listed as commented entries to
    // review.
    if (settings.callees.contains(name)) {
      block.extra_pure_callees.push_back(
          {name, std::string(settings.shapes.at(name)) + builder_at(name) + "; " + removed, false});
    } else {
      block.extra_pure_callees.push_back(
          {name, "review: a function, not known to only build a value; " + removed, true});
    }
  }
  block.left_to_path_calls = settings.left_to_user;
}

// The rules that are off by default and off here without being turned off: suggest-config
// runs them too, to propose those that find something.
std::vector<const Rule*> offered_rules(const Config& config) {
  // A rule the user disabled by name is respected and not offered again, and one that already runs
  // has its findings counted with the rest of the suite.
  std::vector<const Rule*> offered;
  for (const Rule* rule : rule_registry()) {
    if (!rule->default_enabled() && !runs_under(*rule, config) &&
        !config.disabled_rules.contains(rule->code())) {
      offered.push_back(rule);
    }
  }
  return offered;
}

// A switch for each offered rule with findings, with their count and the first of them.
std::vector<Entry> rule_switches(
    const std::vector<const Rule*>& offered, std::span<const Finding> findings,
    const std::function<std::string(const std::filesystem::path&)>& shown) {
  std::vector<Entry> switches;
  for (const Rule* rule : offered) {
    const auto of_rule = [&](const Finding& finding) { return finding.code == rule->code(); };
    // "First" means first in the order of `findings`, and no sorting happens here. A rule without
    // findings gets no switch, since there would be nothing to show for it.
    const auto first = std::ranges::find_if(findings, of_rule);
    if (first == findings.end()) continue;
    const auto count = static_cast<std::size_t>(std::ranges::count_if(findings, of_rule));
    switches.push_back({std::string(rule->code()),
                        std::string(rule->code()) + " finds " + std::to_string(count) +
                            ", the first at " + shown(first->path) + ":" +
                            std::to_string(first->line) + ": " + first->message,
                        false});
  }
  return switches;
}

}  // namespace

// `targets` must not be empty, because its first element decides where the search for the
// configuration file starts.
Result<Suggestion> suggest_config(const std::vector<std::filesystem::path>& targets,
                                  const Config& config, const std::filesystem::path& display_root) {
  std::vector<std::string> warnings;
  // Guards `files` and `stale_directives`, which the inspector changes and the scan may call from
  // several threads.
  std::mutex gathered_lock;
  std::vector<FileEvidence> files;
  // The directives are judged too, to count those that silence nothing; their findings are
  // no rule's, and are kept out of everything else.
  const auto is_directive_finding = [](const Finding& finding) {
    return rule_by_code(finding.code) == nullptr;
  };
  // The rules offered are run for their proposal alone, and their findings kept out of the
  // rest, which reads the suite as the configuration has it.
  const std::vector<const Rule*> offered = offered_rules(config);
  const auto is_offered_finding = [&](const Finding& finding) {
    return std::ranges::any_of(offered,
                               [&](const Rule* rule) { return rule->code() == finding.code; });
  };
  std::size_t stale_directives = 0;
  const FileInspector inspect = [&](const std::filesystem::path& path, const SyntaxTree& tree,
                                    std::span<const TestFunction> tests,
                                    std::span<const Finding> findings) {
    std::vector<Finding> of_rules;
    std::size_t stale = 0;
    // Sorts the findings three ways: those of offered rules are skipped, those of other rules
    // become evidence, and of the directive findings only the unused ones are counted. Testing for
    // offered rules first matters, since they are registered rules and would otherwise pass as
    // ordinary evidence.
    for (const Finding& finding : findings) {
      if (is_offered_finding(finding)) continue;
      if (!is_directive_finding(finding)) {
        of_rules.push_back(finding);
      } else if (finding.code == kUnusedDirective.code) {
        ++stale;
      }
    }
    // Uses `config`, not the widened `judging`, so the evidence reflects the suite as the user has
    // it set up. The costly work is done before the lock is taken, which is then held just for the
    // append.
    FileEvidence evidence = gather_evidence(path, tree, tests, of_rules, config);
    const std::lock_guard lock(gathered_lock);
    files.push_back(std::move(evidence));
    stale_directives += stale;
  };
  // The extra reporting and the offered rules are switched on in a copy. `config` stays as it was,
  // because the proposal and the later lint runs are compared against it.
  Config judging = config;
  judging.report_directives = true;
  for (const Rule* rule : offered) judging.enabled_rules.emplace(rule->code());
  Configurations configurations(judging);
  Result<ScanResult> scanned = scan(targets, configurations, &inspect);
  if (!scanned) return with_context("running lint", std::move(scanned.error()));
  std::erase_if(scanned->findings, is_directive_finding);
  // The offered findings have to be copied out before they are erased from the scan result; they
  // are needed later for the switches and the "after" counts.
  std::vector<Finding> offered_findings;
  std::ranges::copy_if(scanned->findings, std::back_inserter(offered_findings), is_offered_finding);
  std::erase_if(scanned->findings, is_offered_finding);
  for (const NotLinted& file : scanned->not_linted) {
    warnings.push_back("not linted: " + file.path.string() + ": " + file.reason);
  }
  // The inspector may append files in any order, so sorting makes the output repeatable.
  // `is_collected` also searches this list by path and would miss files if it were unsorted.
  std::ranges::sort(files, {}, &FileEvidence::path);

  const Home home = configuration_home(config, config_start_path(targets.front()));
  const std::filesystem::path home_dir =
      home.file.has_parent_path() ? home.file.parent_path() : ".";
  // The evidence names files from the project's root, where the block goes, wherever the
  // scan started.
  const std::filesystem::path project_root = absolute_normal(home_dir);
  const auto shown = [&](const std::filesystem::path& path) {
    const std::filesystem::path relative = absolute_normal(path).lexically_relative(project_root);
    // Paths outside the project root would begin with "..", so they are shortened against
    // `display_root` instead.
    if (!relative.empty() && *relative.begin() != "..") return relative.string();
    return display_path(path, display_root).string();
  };
  // The files pytest never collects leave the suggestion; what is left is tuned.
  const std::vector<Exclusion> exclusions = uncollected_folders(files, home_dir, config, warnings);
  const auto is_collected = [&](const Finding& f) {
    return std::ranges::binary_search(files, f.path, {}, &FileEvidence::path);
  };
  std::vector<Finding> collected;
  // Copies instead of erasing, because `scanned->findings` must stay complete for the "now"
  // column, while settling works from the collected part alone.
  std::ranges::copy_if(scanned->findings, std::back_inserter(collected), is_collected);
  std::erase_if(offered_findings, std::not_fn(is_collected));
  const ModuleIndex index(project_modules(home_dir, files), config);
  // Settling calls this to lint one file again under a changed configuration. The whole registry
  // is passed and the configuration given decides which rules apply.
  const Relint relint = [](const std::filesystem::path& path, const Config& relinted) {
    return lint_file(path, relinted, rule_registry());
  };
  Result<Settled> settled =
      settle(files, collected, config, propose(files, config, index), relint, shown);
  if (!settled) return std::unexpected(std::move(settled.error()));
  const Applied& applied = settled->applied;
  const Proposal& proposal = settled->proposal;

  std::string out =
      "# quorvel suggest-config: " + count_of(scanned->files_scanned, "file", "files") +
      " scanned.\n" + "# Findings now -> with this configuration applied:\n";
  const std::map<std::string_view, std::size_t> before = count_by_rule(scanned->findings);
  const std::map<std::string_view, std::size_t> switched_on = count_by_rule(offered_findings);
  for (const Rule* rule : rule_registry()) {
    // `now` covers all scanned files, while `then` leaves out the excluded folders. A rule with 5
    // findings, 2 of them in an excluded folder and 1 left after settling, shows "5 -> 1". An
    // offered rule shows "0 -> 4" for 4 findings, as its findings were taken out of the scan
    // result.
    const std::size_t now = before.contains(rule->code()) ? before.at(rule->code()) : 0;
    const std::size_t then =
        (applied.after.contains(rule->code()) ? applied.after.at(rule->code()) : 0) +
        (switched_on.contains(rule->code()) ? switched_on.at(rule->code()) : 0);
    // Rules with nothing to report are skipped, except the two that most of the proposals are
    // about, whose counts are shown even at zero.
    if (now == 0 && then == 0 && rule->code() != kNoAssertion && rule->code() != kMysteryGuest)
      continue;
    out += "#   " + std::string(rule->code()) + " " + std::string(rule->name()) + ": " +
           std::to_string(now) + " -> " + std::to_string(then) + "\n";
  }

  if (stale_directives > 0) {
    out += "# " +
           count_of(stale_directives, "suppression directive silences",
                    "suppression directives silence") +
           " nothing: `quorvel check --report-directives` lists them.\n";
  }

  Block block;
  // Each list is built after settling, so helpers that were dropped on the way show up as
  // commented entries and not as proposals.
  block.exclude = exclude_entries(config, exclusions);
  block.extra_helpers = helper_entries(config, proposal.helpers, applied, shown);
  block.exempt_fixtures = fixture_entries(config, proposal.fixtures);
  add_mystery_guest_entries(block, config, proposal.literals, shown);
  block.rule_switches = rule_switches(offered, offered_findings, shown);
  return Suggestion{out + render_block(block, home, display_path(home.file, display_root).string()),
                    std::move(warnings)};
}

}  // namespace quorvel

/*
 * Tests the lint cache from its parts up to whole scans. The first tests cover the file format,
 * the settings key and the comparison of an entry with a file's status, all on values in memory.
 * CachedScans then scans real files through a cache on disk, and poison() swaps the stored
 * findings for a false one, so that a scan reveals whether it used the entry or linted again. The
 * last tests cover the choice of the cache folder and its removal. A scan reuses an entry only
 * when build, settings and file all agree, and most cases change one of these at a time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cache/cache_file.h"
#include "cache/cache_keys.h"
#include "cache/content_hash.h"
#include "cache/lint_cache.h"
#include "config/configurations.h"
#include "engine/lint.h"
#include "rules/qv003_no_assertion.h"
#include "rules/qv004_assertion_roulette.h"
#include "rules/registry.h"
#include "support/temp_tree.h"

namespace quorvel {
namespace {

using testing::TempTree;

// Two tests without an assertion, the second of two roulette asserts: QV003 at lines 1 and 4,
// QV004 at line 7 when max_asserts is 1.
constexpr std::string_view kSource =
    "def test_a():\n    pass\n\ndef test_b():\n    setup()\n\n"
    "def test_c():\n    assert f()\n    assert g()\n";
// The same size, one test fewer without an assertion.
constexpr std::string_view kSameSize =
    "def test_a():\n    assert 1\n\ndef test_b():\n    s()\n\n"
    "def test_c():\n    assert f()\n    assert g()\n";
// Tests that rewrite a file need its size to stay the same, so that the size cannot give the
// change away. The first body grows by four bytes ("pass" to "assert 1") and the second shrinks by
// four ("setup()" to "s()").
static_assert(kSource.size() == kSameSize.size());

// Maps a code read from the cache to the code of the registered rule. An empty view stands for a
// code that no rule has, and decode_lint then refuses the whole lint.
std::string_view known_code(std::string_view code) {
  const Rule* rule = rule_by_code(code);
  return rule ? rule->code() : std::string_view();
}

// The values strain the encoding: a message with a line feed and a byte that is not UTF-8, a line
// number too large for 16 bits, an empty test name, both severities and a syntax error position.
CachedLint sample_lint() {
  return CachedLint{.findings = {Finding{.message = "test has no assertion",
                                         .path = {},
                                         .code = "QV003",
                                         .line = 4,
                                         .column = 1,
                                         .severity = Severity::Warning,
                                         .test = "TestX.test_b"},
                                 Finding{.message = "m\n\xff",
                                         .path = {},
                                         .code = "QV005",
                                         .line = 70000,
                                         .column = 3,
                                         .severity = Severity::Error,
                                         .test = ""}},
                    .not_linted = std::nullopt,
                    .undecodable = false,
                    .syntax_error = std::pair(5u, 9u)};
}

// The numbers in an entry all differ, so a field that is dropped or swapped with another in the
// encoding makes the comparison fail. The second entry covers a file that was not linted and has a
// reason in place of findings.
CacheEntries sample_entries() {
  CacheEntries entries;
  entries["tests/test_a.py"] = CacheEntry{.file = {1, 2, 3, 4, 0100644},
                                          .content = {5, 6},
                                          .settings = {7, 8},
                                          .stamped_ns = 9,
                                          .seen_ns = 10,
                                          .lint = encode_lint(sample_lint())};
  entries["tests/test_b.py"] =
      CacheEntry{.file = {11, 12, 13, 14, 0100600},
                 .content = {15, 16},
                 .settings = {17, 18},
                 .stamped_ns = 19,
                 .seen_ns = 20,
                 .lint = encode_lint(CachedLint{.findings = {},
                                                .not_linted = "stream did not contain valid UTF-8",
                                                .undecodable = true})};
  return entries;
}

TEST(CacheFile, EntriesAndTheirLintsComeBackAsWritten) {
  // Decoding needs the same build hash that the file was encoded with; any other gives no entries.
  const Hash128 build = content_hash("build");
  EXPECT_EQ(decode_cache(encode_cache(sample_entries(), build), build), sample_entries());
  EXPECT_EQ(decode_lint(encode_lint(sample_lint()), known_code), sample_lint());
  const CacheEntries entries = sample_entries();
  const std::optional<CachedLint> unlinted =
      decode_lint(entries.at("tests/test_b.py").lint, known_code);
  ASSERT_TRUE(unlinted);
  EXPECT_EQ(unlinted->not_linted, "stream did not contain valid UTF-8");
  EXPECT_TRUE(unlinted->undecodable);
}

// Any file but one this build wrote whole counts as an empty cache, never as a wrong one.
TEST(CacheFile, AnotherBuildsOrADamagedFileHoldsNoEntries) {
  const Hash128 build = content_hash("build");
  const std::string good = encode_cache(sample_entries(), build);
  std::string flipped = good;
  // Changes one bit in the middle and keeps the size, so a check of the length alone would not
  // notice it.
  flipped[flipped.size() / 2] ^= 0x20;
  std::string version = good;
  // The first byte after the opening text, at index 14, as "quorvel cache" and its line feed take
  // 0 to 13.
  version[std::string_view("quorvel cache\n").size()] ^= 1;
  const std::string cases[] = {
      "",
      good.substr(0, 20),
      good.substr(0, good.size() - 1),
      good.substr(0, good.size() / 2),
      good + "x",
      flipped,
      version,
      "{\"version\": 2, \"entries\": []}",
  };
  for (const std::string& bytes : cases) {
    EXPECT_TRUE(decode_cache(bytes, build).empty()) << bytes.size();
  }
  // The bytes are undamaged here; the build alone makes them count as empty.
  EXPECT_TRUE(decode_cache(good, content_hash("another build")).empty());
}

TEST(CacheFile, ALintWithAnUnknownCodeOrCutShortIsRefused) {
  const std::string bytes = encode_lint(sample_lint());
  // This lookup knows no code, so even a lint that is whole has to be refused.
  EXPECT_FALSE(decode_lint(bytes, [](std::string_view) { return std::string_view(); }));
  // Cuts at nothing, one byte, the middle and just before the last byte, so that reading stops
  // short in different parts of the lint.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_FALSE(decode_lint(bytes.substr(0, size), known_code)) << size;
  }
  // One byte too many is refused as well: a lint has to use up its bytes exactly.
  EXPECT_FALSE(decode_lint(bytes + '\0', known_code));
}

// Every member of Config is either in the settings key or left out by name, so that a member
// added later must be placed in one or the other.
struct AnyField {
  // Converts to whatever type a member has, so it can stand in for an initialiser of any of them.
  // It appears only inside a requires expression, which is not evaluated, so the conversion never
  // runs.
  template <class T>
  operator T() const {
    return T{};
  }
};

// Counts the members of an aggregate by trying to initialise it with one more AnyField each time.
// For a struct of two members, one and two initialisers compile and three do not, so the recursion
// stops with two in `Fields` and returns 2.
template <class T, class... Fields>
constexpr std::size_t field_count() {
  if constexpr (requires { T{Fields{}..., AnyField{}}; }) {
    return field_count<T, Fields..., AnyField>();
  } else {
    return sizeof...(Fields);
  }
}

// A change to one member of a configuration, by the member's name.
struct Change {
  // Has to be spelled as in kConfigFieldsInKey or kConfigFieldsLeftOut, because the tests match
  // the changes to those lists by name.
  std::string_view field;
  std::function<void(Config&)> apply;
};

// Holds a change for each member of Config. A change must leave its member different from the
// default, or a member of the key would seem to have no effect on it.
std::vector<Change> config_changes() {
  return {
      {"include", [](Config& c) { c.include.push_back("x/**"); }},
      {"exclude", [](Config& c) { c.exclude.clear(); }},
      {"globs_relative_to", [](Config& c) { c.globs_relative_to = GlobBase::Configuration; }},
      {"per_file_ignores",
       [](Config& c) {
         c.per_file_ignores.push_back({"**", {"QV001"}});
       }},
      {"disabled_rules", [](Config& c) { c.disabled_rules.insert("QV002"); }},
      {"enabled_rules",
       [](Config& c) {
         c.disabled_rules.insert("QV002");
         c.enabled_rules.insert("QV002");
         c.disabled_rules.erase("QV002");
         c.disabled_rules.insert("QV006");
       }},
      {"report_directives", [](Config& c) { c.report_directives = true; }},
      {"settings", [](Config& c) { c.settings.edit<Qv004Settings>().max_asserts += 1; }},
      {"baseline", [](Config& c) { c.baseline = "b.json"; }},
      {"cache_dir", [](Config& c) { c.cache_dir = "elsewhere"; }},
      {"extend_rules", [](Config& c) { c.extend_rules.emplace_back("false-green"); }},
      {"file", [](Config& c) { c.file = "sub/quorvel.toml"; }},
      {"warnings", [](Config& c) { c.warnings.push_back("w"); }},
  };
}

// Ties three lists together: the names in and out of the key, the real members of Config and the
// changes above. A new member raises field_count by one, and the test fails until the member is
// listed and has a change.
TEST(SettingsKey, EveryConfigMemberIsKeyedOrLeftOutByName) {
  std::set<std::string_view> named(std::begin(kConfigFieldsInKey), std::end(kConfigFieldsInKey));
  for (const auto& [field, why] : kConfigFieldsLeftOut) {
    // `second` is false when the name was already in the set, which here means it is on both
    // lists.
    EXPECT_TRUE(named.insert(field).second) << field << " is both in the key and left out";
  }
  EXPECT_EQ(named.size(), field_count<Config>())
      << "a member of Config is neither in kConfigFieldsInKey nor in kConfigFieldsLeftOut";
  std::set<std::string_view> changed;
  for (const Change& change : config_changes()) changed.insert(change.field);
  EXPECT_EQ(changed, named) << "each member needs a change below";
}

// Checks both directions at once: a keyed member must change the key, and a member left out must
// not, since that would cost cache hits for nothing.
TEST(SettingsKey, ChangesWithTheMembersInItAndNoOthers) {
  const Hash128 before = settings_key(default_config());
  const std::set<std::string_view> keyed(std::begin(kConfigFieldsInKey),
                                         std::end(kConfigFieldsInKey));
  for (const Change& change : config_changes()) {
    // Starts from the defaults each time, so the difference in the key comes from one change
    // alone.
    Config config = default_config();
    change.apply(config);
    EXPECT_EQ(settings_key(config) != before, keyed.contains(change.field)) << change.field;
  }
}

// A value of the row's type other than `value`.
SettingValue another_value(const SettingRow& row, const SettingValue& value) {
  return std::visit(
      [&](const auto& held) -> SettingValue {
        using Held = std::decay_t<decltype(held)>;
        // The branches are chosen at compile time, because each return expression is valid only
        // for its own type of value.
        if constexpr (std::is_same_v<Held, std::uint64_t>) {
          return held + 1;
        } else if constexpr (std::is_same_v<Held, bool>) {
          return !held;
        } else if constexpr (std::is_same_v<Held, std::string>) {
          // A text setting takes one of the row's words, so the first is used unless it is the
          // current value, and then the second.
          return std::string(row.words[held == row.words[0] ? 1 : 0]);
        } else {
          return std::vector<std::string>{"example.org"};
        }
      },
      value);
}

// Every setting of every rule, as its row reads it, so that a setting added to a rule is in
// the key without a word more.
TEST(SettingsKey, ChangesWithEveryRuleSetting) {
  const Hash128 before = settings_key(default_config());
  std::size_t rows = 0;
  for (const Rule* rule : rule_registry()) {
    for (const SettingRow& row : rule->settings()) {
      Config config = default_config();
      // The row is passed to its own functions, which read and write the setting it describes.
      // Only this setting differs from the defaults.
      row.apply(row, config.settings, another_value(row, row.value(row, config.settings)));
      EXPECT_NE(settings_key(config), before) << rule->code() << "." << row.key;
      ++rows;
    }
    // Switching the rule off, or on where it is off by default.
    Config switched = default_config();
    (rule->default_enabled() ? switched.disabled_rules : switched.enabled_rules)
        .insert(std::string(rule->code()));
    // A key that ignored which rules are on would serve findings of a rule that has since been
    // switched off.
    EXPECT_NE(settings_key(switched), before) << rule->code();
  }
  // Without any rows the loops would check nothing and the test would still pass.
  EXPECT_GT(rows, 0u);
}

// The same names go in, in opposite orders. If the key followed the order of insertion, equal
// settings would miss the cache.
TEST(SettingsKey, TheOrderOfANameSetDoesNotMatter) {
  Config one = default_config();
  Config other = default_config();
  one.settings.edit<Qv003Settings>().assert_helpers.insert({"check_a", "check_b"});
  other.settings.edit<Qv003Settings>().assert_helpers.insert({"check_b", "check_a"});
  EXPECT_EQ(settings_key(one), settings_key(other));
}

// The answer has three grades. Same takes the entry without reading the file, CompareContent
// leaves it to the content, and Changed rules the entry out, as another size or kind cannot have
// the same content. Another device still gives Same, so the device number plays no part in the
// match.
TEST(MatchEntry, TellsTheFileByEveryPartOfItsStatus) {
  const FileStatus taken{.kind = FileKind::Regular,
                         .device = 1,
                         .inode = 42,
                         .size = 100,
                         .modified_ns = 5'000,
                         .changed_ns = 6'000,
                         .mode = 0100644};
  CacheEntry entry;
  entry.file = file_key(taken);
  // Later than both times of the file, which is what lets an unchanged status count as Same.
  entry.stamped_ns = 10'000;
  struct Case {
    const char* what;
    std::function<void(FileStatus&)> change;
    EntryMatch match;
  };
  const Case cases[] = {
      {"unchanged", [](FileStatus&) {}, EntryMatch::Same},
      {"another device", [](FileStatus& s) { s.device = 2; }, EntryMatch::Same},
      {"modified", [](FileStatus& s) { s.modified_ns += 1; }, EntryMatch::CompareContent},
      {"changed", [](FileStatus& s) { s.changed_ns += 1; }, EntryMatch::CompareContent},
      {"another inode", [](FileStatus& s) { s.inode = 43; }, EntryMatch::CompareContent},
      {"another mode", [](FileStatus& s) { s.mode = 0100600; }, EntryMatch::CompareContent},
      {"another size", [](FileStatus& s) { s.size = 101; }, EntryMatch::Changed},
      {"now a directory", [](FileStatus& s) { s.kind = FileKind::Directory; }, EntryMatch::Changed},
  };
  for (const Case& c : cases) {
    FileStatus status = taken;
    c.change(status);
    EXPECT_EQ(match_entry(entry, status), c.match) << c.what;
  }
  // Taken within the tick the run started in, or after it: only its content can tell.
  for (const std::int64_t stamped : {std::int64_t{5'000}, std::int64_t{6'000}}) {
    // The first stamp equals the modification time and the second the change time. Neither is
    // later than both, so an equal status no longer proves equal content.
    entry.stamped_ns = stamped;
    EXPECT_EQ(match_entry(entry, taken), EntryMatch::CompareContent) << stamped;
  }
}

// A tree of test files and scans of it through a cache in its .quorvel_cache.
class CachedScans : public ::testing::Test {
 public:
  // Writes a test file, dated an hour back, as a file is that was not just saved.
  void write(std::string_view relative, std::string_view content) {
    tree_.write(relative, content);
    set_time(relative, std::chrono::hours(-1));
  }

  // Sets the modification time only; doing so moves the file's change time to the present, which
  // no call here can set back. A negative offset lies in the past, and zero means now.
  void set_time(std::string_view relative, std::chrono::seconds from_now) {
    std::filesystem::last_write_time(tree_.path(relative),
                                     std::filesystem::file_time_type::clock::now() + from_now);
  }

  // How a scan served each file.
  struct Pass {
    std::vector<std::string> findings;  // "line:column CODE message"
    // Files whose entry was used and needed no rewriting.
    std::size_t from_entry_as_it_was = 0;
    // Entries written anew, either because the file was linted or because its content matched but
    // its recorded status had to be renewed.
    std::size_t stored = 0;
    std::vector<std::string> not_linted = {};  // "name: reason"
  };

  Pass scan(const Config& config = default_config(), std::vector<std::filesystem::path> also = {}) {
    // Opened from disk in each scan, so that one scan hands over to the next through the saved
    // file alone, as separate runs do.
    LintCache cache = open_lint_cache(tree_.path(".quorvel_cache"), build_);
    // Each scan starts a few seconds after the one before, as a run after an edit does: the
    // files' change times, which no one can set back, then lie before it.
    cache.run_start_ns = (runs_ += 5) * std::int64_t{1'000'000'000} + cache.run_start_ns;
    Configurations configurations(config);
    also.insert(also.begin(), tree_.path("tests"));
    const Result<ScanResult> result = quorvel::scan(also, configurations, nullptr, &cache);
    EXPECT_TRUE(result) << result.error().text();
    Pass pass;
    for (const NotLinted& file : result->not_linted) {
      pass.not_linted.push_back(file.path.filename().string() + ": " + file.reason);
    }
    for (const Finding& finding : result->findings) {
      pass.findings.push_back(std::to_string(finding.line) + ":" + std::to_string(finding.column) +
                              " " + std::string(finding.code) + " " + finding.message);
    }
    for (const CacheUpdate& update : cache.updates) {
      // An update that carries an entry is a file stored anew; one that has only a key is a file
      // served by the entry it already had.
      if (update.key.empty()) continue;
      (update.entry ? pass.stored : pass.from_entry_as_it_was) += 1;
    }
    // The next scan depends on this save. It is an EXPECT because gtest's ASSERT macros need a
    // function that returns void.
    EXPECT_TRUE(save_lint_cache(cache));
    return pass;
  }

  // Rewrites every entry of the cache to hold one finding no rule would give, so that a scan
  // shows which files it took from the cache.
  void poison() {
    // build_ must still be the one of the scan before, or the file would open without entries and
    // the next line would fail.
    LintCache cache = open_lint_cache(tree_.path(".quorvel_cache"), build_);
    ASSERT_FALSE(cache.entries.empty());
    for (auto& [key, entry] : cache.entries) {
      // Replaces the lint and nothing else, so the entry matches its file and settings as before.
      // The code has to be one of a registered rule, or decoding would refuse the lint.
      entry.lint = encode_lint(CachedLint{
          .findings = {Finding{
              .message = "from the cache", .path = {}, .code = "QV001", .line = 1, .column = 1}}});
    }
    // Writes the file directly and not through save_lint_cache, so the keys and stamps stay as the
    // scan left them.
    std::ofstream(tree_.path(".quorvel_cache/findings"), std::ios::binary)
        << encode_cache(cache.entries, cache.build);
  }

  TempTree tree_;
  // Stands for the program that runs; a test changes it to play another build.
  std::string build_ = "build one";
  // Seconds added to the start of the latest scan. It only grows, so each scan in a test starts
  // after the ones before.
  std::int64_t runs_ = 0;
};

// What a scan reports for one file served from a poisoned entry, in the format of Pass::findings.
const std::vector<std::string> kFromCache = {"1:1 QV001 from the cache"};
// The two asserts in test_c are within the default limit, so QV004 is absent. test_b calls
// setup(), so it lacks an assertion but is not empty.
const std::vector<std::string> kSourceFindings = {"1:1 QV003 test has no assertion",
                                                  "1:1 QV007 test body is empty "
                                                  "(pass/ellipsis/docstring only)",
                                                  "4:1 QV003 test has no assertion"};

// The warm scan gives the same findings whether it used the entry or linted again. The counts and
// then the poisoned entry tell the two apart.
TEST_F(CachedScans, AFileLintedOnceIsTakenFromItsEntryAfterwards) {
  write("tests/test_a.py", kSource);
  const Pass cold = scan();
  EXPECT_EQ(cold.findings, kSourceFindings);
  EXPECT_EQ(cold.stored, 1u);
  const Pass warm = scan();
  EXPECT_EQ(warm.findings, kSourceFindings);
  EXPECT_EQ(warm.from_entry_as_it_was, 1u);
  EXPECT_EQ(warm.stored, 0u);
  poison();
  EXPECT_EQ(scan().findings, kFromCache);
}

// Each change to a file, its status or the run, and whether the file is then taken from its
// entry (when its content is the entry's) or linted again.
TEST_F(CachedScans, EachPartOfBothKeysDecidesAHit) {
  struct Case {
    const char* what;
    std::function<void(CachedScans&, Config&)> change;
    // Whether the false finding from poison() is reported, which happens only when the entry is
    // used.
    bool from_cache;
    std::size_t stored;  // entries written anew by the scan after the change
  };
  const auto path = [](CachedScans& s) { return s.tree_.path("tests/test_a.py"); };
  const Case cases[] = {
      {"nothing", [](CachedScans&, Config&) {}, true, 0},
      {"touched", [](CachedScans& s, Config&) { s.set_time("tests/test_a.py", {}); }, true, 1},
      {"its mode changed",
       [&](CachedScans& s, Config&) {
         // Changing the mode also moves the change time. The content is still the same, so the
         // entry serves and its status is renewed.
         std::filesystem::permissions(
             path(s), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
       },
       true, 1},
      {"copied over itself",
       [&](CachedScans& s, Config&) {
         // The file is made again with the same bytes and its old modification time, so only its
         // content can show that the entry still holds.
         const auto time = std::filesystem::last_write_time(path(s));
         std::filesystem::remove(path(s));
         s.tree_.write("tests/test_a.py", kSource);
         std::filesystem::last_write_time(path(s), time);
       },
       true, 1},
      {"rewritten to the same size and time",
       [&](CachedScans& s, Config&) {
         // Size and modification time are put back to what the entry has. The change time still
         // moves, which leads to a comparison of the content, and that differs.
         const auto time = std::filesystem::last_write_time(path(s));
         s.tree_.write("tests/test_a.py", kSameSize);
         std::filesystem::last_write_time(path(s), time);
       },
       false, 1},
      {"rewritten longer", [](CachedScans& s, Config&) { s.write("tests/test_a.py", "x = 1\n"); },
       false, 1},
      {"a rule turned off", [](CachedScans&, Config& c) { c.disabled_rules.insert("QV007"); },
       false, 1},
      {"a setting given a new value",
       [](CachedScans&, Config& c) { c.settings.edit<Qv004Settings>().max_asserts = 1; }, false, 1},
      {"another build", [](CachedScans& s, Config&) { s.build_ = "build two"; }, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case with another build leaves its own name here, so it is set back to keep the cases
    // independent of their order.
    build_ = "build one";
    std::filesystem::remove_all(tree_.path(".quorvel_cache"));
    write("tests/test_a.py", kSource);
    ASSERT_EQ(scan().stored, 1u);
    // Comes after the first scan, which makes the entry, and before the change, so that the keys
    // in the entry are those of the state before it.
    poison();
    Config config = default_config();
    c.change(*this, config);
    const Pass pass = scan(config);
    // Compares two truth values: the findings are exactly the false one when the entry should
    // serve, and anything else when it should not.
    EXPECT_EQ(pass.findings == kFromCache, c.from_cache) << ::testing::PrintToString(pass.findings);
    EXPECT_EQ(pass.stored, c.stored);
  }
}

TEST_F(CachedScans, ARewrittenFileIsLintedAfresh) {
  write("tests/test_a.py", kSource);
  scan();
  // Kept and put back after the rewrite, so that neither the size nor the modification time tells
  // of it.
  const auto time = std::filesystem::last_write_time(tree_.path("tests/test_a.py"));
  tree_.write("tests/test_a.py", kSameSize);
  std::filesystem::last_write_time(tree_.path("tests/test_a.py"), time);
  EXPECT_EQ(scan().findings, std::vector<std::string>{"4:1 QV003 test has no assertion"});
}

// A file dated at or after the start of the run that read it may change again within the
// same tick without its status showing it: its entry is trusted only once the content is
// compared, and until a later run has seen the file unchanged.
TEST_F(CachedScans, AnEntryOfAFileDatedAfterItsRunStartedIsComparedByContent) {
  write("tests/test_a.py", kSource);
  // An hour ahead is later than the start of both scans, so no stamp taken here can be later than
  // the file's date.
  set_time("tests/test_a.py", std::chrono::hours(1));
  scan();
  poison();
  const Pass pass = scan();
  // The false finding shows that the comparison of the content led back to the entry, without
  // linting.
  EXPECT_EQ(pass.findings, kFromCache);
  // The entry is written again, although its findings were used.
  EXPECT_EQ(pass.stored, 1u);
  EXPECT_EQ(pass.from_entry_as_it_was, 0u);
}

// The per-file ignores leave findings out after the cache, so that changing them changes
// what a warm run reports.
TEST_F(CachedScans, PerFileIgnoresApplyToCachedFindings) {
  write("tests/test_a.py", kSource);
  scan();
  Config config = default_config();
  config.file = tree_.path("quorvel.toml");
  config.per_file_ignores = {{"tests/**", {"QV007"}}};
  const Pass pass = scan(config);
  // The changed ignores did not cost the hit, so they are no part of the settings key. QV007 is
  // then dropped from the three stored findings, which leaves two.
  EXPECT_EQ(pass.from_entry_as_it_was, 1u);
  EXPECT_EQ(pass.findings, (std::vector<std::string>{"1:1 QV003 test has no assertion",
                                                     "4:1 QV003 test has no assertion"}));
}

// Why a file's content could not be linted is kept with its findings.
TEST_F(CachedScans, AnUndecodableFileIsKeptWithItsReason) {
  write("tests/test_a.py", kSource);
  write("tests/test_latin.py", "def test_\xff():\n    pass\n");
  const Pass cold = scan();
  EXPECT_EQ(cold.not_linted, std::vector<std::string>{"test_latin.py: not valid UTF-8"});
  // The file that could not be decoded gets an entry too, so the warm scan can repeat the reason
  // without decoding it again.
  EXPECT_EQ(cold.stored, 2u);
  const Pass warm = scan();
  EXPECT_EQ(warm.from_entry_as_it_was, 2u);
  EXPECT_EQ(warm.not_linted, cold.not_linted);
  EXPECT_EQ(warm.findings, cold.findings);
}

TEST_F(CachedScans, EntriesNotUsedFor30DaysAreDroppedOnWrite) {
  write("tests/test_a.py", kSource);
  write("tests/test_b.py", kSource);
  scan();
  LintCache cache = open_lint_cache(tree_.path(".quorvel_cache"), build_);
  // Moves the last use back by 31 days, one more than is kept. The product starts with a 64-bit
  // number because the nanoseconds, about 2.7e15, do not fit in 32 bits.
  cache.entries.at("tests/test_b.py").seen_ns -= std::int64_t{31} * 24 * 3600 * 1'000'000'000;
  // Gives the save something to write, as old entries are dropped only when the file is written.
  cache.updates = {CacheUpdate{"tests/test_c.py", CacheEntry{}}};
  ASSERT_TRUE(save_lint_cache(cache));
  // Opened again, so that the checks see what is on disk and not the entries still in memory.
  const LintCache saved = open_lint_cache(tree_.path(".quorvel_cache"), build_);
  EXPECT_TRUE(saved.entries.contains("tests/test_a.py"));
  EXPECT_FALSE(saved.entries.contains("tests/test_b.py"));
}

// Goes from the weakest source to the strongest, adding one at a time, so each line shows that the
// new source wins over those before it.
TEST(CacheDirectory, TheCommandLineThenTheEnvironmentThenTheSettingThenBesideTheFile) {
  Config config = default_config();
  EXPECT_EQ(cache_directory(std::nullopt, nullptr, config), ".quorvel_cache");
  config.file = "proj/pyproject.toml";
  // An empty variable counts as not set, so the folder is still the one beside the configuration
  // file.
  EXPECT_EQ(cache_directory(std::nullopt, "", config), "proj/.quorvel_cache");
  config.cache_dir = "proj/cache";
  // The setting is taken as it stands and not joined to the folder of the configuration a second
  // time.
  EXPECT_EQ(cache_directory(std::nullopt, nullptr, config), "proj/cache");
  EXPECT_EQ(cache_directory(std::nullopt, "/var/cache/q", config), "/var/cache/q");
  EXPECT_EQ(cache_directory("given", "/var/cache/q", config), "given");
}

TEST(RemoveCache, RemovesWhatTheCacheWroteAndNothingElse) {
  const TempTree tree;
  LintCache cache = open_lint_cache(tree.path("cache"), "build");
  cache.updates = {CacheUpdate{"tests/test_a.py", CacheEntry{}}};
  ASSERT_TRUE(save_lint_cache(cache));
  EXPECT_TRUE(std::filesystem::exists(tree.path("cache/CACHEDIR.TAG")));
  EXPECT_TRUE(std::filesystem::exists(tree.path("cache/.gitignore")));
  // The value tells whether there was a cache to remove. The second call finds none and returns
  // false, which is not an error.
  EXPECT_TRUE(remove_cache(tree.path("cache")).value());
  EXPECT_FALSE(std::filesystem::exists(tree.path("cache")));
  EXPECT_FALSE(remove_cache(tree.path("cache")).value());

  // A folder named by the user keeps what it held, and no mark is written into it.
  tree.write("mine/.gitignore", "build/\n");
  tree.write("mine/notes.txt", "keep\n");
  // The folder exists before the cache is saved into it, unlike the first one, which the save
  // created.
  LintCache mine = open_lint_cache(tree.path("mine"), "build");
  mine.updates = {CacheUpdate{"tests/test_a.py", CacheEntry{}}};
  ASSERT_TRUE(save_lint_cache(mine));
  EXPECT_FALSE(std::filesystem::exists(tree.path("mine/CACHEDIR.TAG")));
  EXPECT_TRUE(remove_cache(tree.path("mine")).value());
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tree.path("mine"))) {
    left.insert(entry.path().filename().string());
  }
  // The folder itself stays, as it still holds the user's files, and the .gitignore is kept
  // although the cache writes a file of that name into folders it creates.
  EXPECT_EQ(left, (std::set<std::string>{".gitignore", "notes.txt"}));
}

}  // namespace
}  // namespace quorvel

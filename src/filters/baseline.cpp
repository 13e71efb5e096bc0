#include "filters/baseline.h"

#include <simdjson.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/name_set.h"
#include "discovery/path_order.h"
#include "reports/json_layout.h"
#include "rules/registry.h"
#include "text/escaped_path.h"
#include "text/read_file.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

// The (path, test, code, message) a baseline counts findings by, as views into storage that
// outlives the key.
struct Key {
  std::string_view path;
  std::string_view test;
  std::string_view code;
  std::string_view message;

  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    const std::hash<std::string_view> hash;
    std::size_t seed = hash(key.path);
    for (const std::string_view part : {key.test, key.code, key.message}) {
      seed ^= hash(part) + 0x9e3779b97f4a7c15u + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};

// The directory `dir` as an absolute path with symbolic links resolved, so that two
// spellings of one directory compare equal; lexically normal when it cannot be resolved.
std::filesystem::path resolved_directory(const std::filesystem::path& dir) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(dir.empty() ? "." : dir, error);
  if (error) return dir.lexically_normal();
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

// Spells finding paths as a baseline holds them: relative to the base directory, lexically
// normal, the name's own bytes. Findings come grouped by file, so the last answer is kept,
// and each directory is resolved once.
class PathSpeller {
 public:
  explicit PathSpeller(std::filesystem::path base) : base_(std::move(base)) {}

  const std::string& spell(const std::filesystem::path& path) {
    if (last_path_ && path.native() == *last_path_) return last_spelling_;
    const std::filesystem::path parent = path.parent_path();
    auto [known, inserted] = directories_.try_emplace(parent.native());
    if (inserted) known->second = resolved_directory(parent);
    std::filesystem::path full = known->second;
    if (path.has_filename()) full /= path.filename();
    std::filesystem::path relative = full.lexically_relative(base_);
    last_spelling_ = (relative.empty() ? full : relative).generic_string();
    last_path_ = path.native();
    return last_spelling_;
  }

 private:
  std::filesystem::path base_;
  std::unordered_map<std::string, std::filesystem::path> directories_;
  std::optional<std::string> last_path_;
  std::string last_spelling_;
};

// Whether `path` is relative and lexically normal: no empty, "." or inner ".." component.
bool is_normal_relative(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  bool after_name = false;
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (component.empty() || component == ".") return false;
    if (component == "..") {
      if (after_name) return false;
    } else {
      after_name = true;
    }
    if (slash == std::string_view::npos) return after_name;
    path.remove_prefix(slash + 1);
  }
}

// What the texts of a baseline's entries view: the document they were read from, and the
// texts made for them (normal forms of paths, unescaped strings, spellings of findings).
struct BaselineStorage {
  std::string document;  // with room for the parser's padding after it
  std::deque<std::string> texts;

  std::string_view keep(std::string text) { return texts.emplace_back(std::move(text)); }
};

// The lexically normal form of an entry's path, or none when it names no file.
std::optional<std::string_view> normal_entry_path(std::string_view path, BaselineStorage& storage) {
  if (is_normal_relative(path)) return path;
  std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
  if (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  const std::filesystem::path name = std::filesystem::path(normal).filename();
  if (name.empty() || name == "." || name == ".." || normal == "/") return std::nullopt;
  return storage.keep(std::move(normal));
}

// Why nlohmann's parser refuses `text`, naming the line and column, which the fast parser
// cannot tell; none when it accepts what the fast parser refused.
std::optional<std::string> located_json_error(std::string_view text) {
  using Json = nlohmann::json;
  struct ErrorOnly {
    std::optional<std::string> error;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_object() { return true; }
    bool end_array() { return true; }
    bool key(Json::string_t&) { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) {
      // The library's message starts with its own exception name in brackets.
      const std::string_view message = failure.what();
      const std::size_t bracket = message.find("] ");
      error = bracket == std::string_view::npos ? message : message.substr(bracket + 2);
      return false;
    }
  };
  ErrorOnly handler;
  Json::sax_parse(text, &handler);
  return handler.error;
}

// Where a byte-order mark or a NUL byte stands, as the parsers would describe them only by
// what they make of the text after them; none without either.
std::optional<std::string> misplaced_byte(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return "parse error at line 1, column 1: a byte-order mark is not JSON";
  }
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  const std::string_view before = text.substr(0, nul);
  const std::size_t line = static_cast<std::size_t>(std::ranges::count(before, '\n')) + 1;
  const std::size_t feed = before.rfind('\n');
  const std::size_t column = nul - (feed == std::string_view::npos ? 0 : feed + 1) + 1;
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": a NUL byte is not JSON";
}

using simdjson::error_code;
using simdjson::ondemand::json_type;

// Reads a baseline document value by value in the order of its text. Only the values of the
// keys it knows are looked at; the parser steps over the others, and tells a value's type
// from its first character, so a problem it reports may stand in text that is not JSON.
class DocumentReader {
 public:
  DocumentReader(std::string_view text, BaselineStorage& storage)
      : text_(text), storage_(storage) {}

  // The version read, once `read` succeeded.
  std::int64_t version() const { return version_; }

  Result<std::vector<BaselineEntry>> read(simdjson::ondemand::parser& parser,
                                          std::size_t capacity) {
    simdjson::ondemand::document document;
    if (const error_code error =
            parser.iterate(text_.data(), text_.size(), capacity).get(document)) {
      return std::unexpected(not_json(error));
    }
    json_type type;
    if (const error_code error = document.type().get(type)) {
      return std::unexpected(not_json(error));
    }
    if (type != json_type::object) return fail(kExpectedTop);
    simdjson::ondemand::object top;
    if (const error_code error = document.get_object().get(top)) {
      return std::unexpected(not_json(error));
    }
    for (auto member : top) {
      simdjson::ondemand::field field;
      std::string_view key;
      if (const error_code error = std::move(member).get(field))
        return std::unexpected(not_json(error));
      if (const error_code error = field.unescaped_key().get(key)) {
        return std::unexpected(not_json(error));
      }
      std::optional<Error> problem;
      if (key == "version") {
        problem = read_version(field.value());
      } else if (key == "entries") {
        problem = read_entries(field.value());
      } else {
        stepped_over_ = true;
      }
      if (problem) return std::unexpected(std::move(*problem));
    }
    // Past the end of the document its location is out of bounds; anything else is more text.
    if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
      return std::unexpected(not_json(simdjson::TRAILING_CONTENT));
    }
    // The parser steps over values it is not asked for without checking them.
    if (stepped_over_) {
      if (std::optional<std::string> located = located_json_error(text_)) {
        return fail("not JSON: " + *located);
      }
    }
    if (version_ == 0) return fail("\"version\" must be an integer");
    if (!entries_seen_) return fail("\"entries\" must be an array");
    return std::move(entries_);
  }

 private:
  static constexpr const char* kExpectedTop = "expected an object with \"version\" and \"entries\"";

  static Error not_json(error_code error) {
    return Error{{std::string("not JSON: ") + simdjson::error_message(error)}};
  }

  // Whether `error` says that a value is not of the type asked for, rather than that the
  // text is not JSON.
  static bool is_type_error(error_code error) {
    return error == simdjson::INCORRECT_TYPE || error == simdjson::NUMBER_OUT_OF_RANGE;
  }

  std::optional<Error> read_version(simdjson::ondemand::value value) {
    json_type type;
    if (const error_code error = value.type().get(type)) return not_json(error);
    const Error not_integer{{"\"version\" must be an integer"}};
    if (type != json_type::number) return not_integer;
    std::string version;
    std::int64_t signed_version = 0;
    std::uint64_t unsigned_version = 0;
    if (const error_code error = value.get_int64().get(signed_version); !error) {
      if (signed_version == 1 || signed_version == kBaselineVersion) {
        version_ = signed_version;
        return std::nullopt;
      }
      version = std::to_string(signed_version);
    } else if (!is_type_error(error)) {
      return not_json(error);
    } else if (value.get_uint64().get(unsigned_version) == simdjson::SUCCESS) {
      version = std::to_string(unsigned_version);
    } else {
      return not_integer;
    }
    return Error{{"unsupported version " + version + " (this quorvel reads versions 1 and " +
                  std::to_string(kBaselineVersion) + ")"}};
  }

  std::optional<Error> read_entries(simdjson::ondemand::value value) {
    json_type type;
    if (const error_code error = value.type().get(type)) return not_json(error);
    if (type != json_type::array) return Error{{"\"entries\" must be an array"}};
    simdjson::ondemand::array list;
    if (const error_code error = value.get_array().get(list)) return not_json(error);
    entries_seen_ = true;
    // An entry takes more than 40 bytes of text, so the list is never moved while it grows;
    // the room beyond the entries is never touched.
    entries_.reserve(text_.size() / 40);
    for (auto element : list) {
      simdjson::ondemand::value item;
      if (const error_code error = std::move(element).get(item)) return not_json(error);
      if (std::optional<Error> problem = read_entry(item)) return problem;
    }
    return std::nullopt;
  }

  Error entry_problem(std::string_view message) const {
    return Error{{"entry " + std::to_string(entries_.size() + 1) + ": " + std::string(message)}};
  }

  // The problem of an entry's text field `name` that is missing, empty or not a string.
  Error text_problem(std::string_view name) const {
    return entry_problem("\"" + std::string(name) + "\" must be a non-empty string");
  }

  std::optional<Error> read_entry(simdjson::ondemand::value value) {
    json_type type;
    if (const error_code error = value.type().get(type)) return not_json(error);
    if (type != json_type::object) return entry_problem("expected an object");
    simdjson::ondemand::object object;
    if (const error_code error = value.get_object().get(object)) return not_json(error);
    BaselineEntry entry;
    bool path_escaped = false;
    const std::pair<std::string_view, std::string_view*> texts[] = {
        {"path", &entry.path}, {"code", &entry.code}, {"message", &entry.message}};
    for (auto member : object) {
      simdjson::ondemand::field field;
      std::string_view key;
      if (const error_code error = std::move(member).get(field)) return not_json(error);
      if (const error_code error = field.unescaped_key().get(key)) return not_json(error);
      std::optional<Error> problem;
      for (const auto& [name, out] : texts) {
        if (key == name) problem = read_text(field.value(), name, *out);
      }
      if (key == "count") {
        problem = read_count(field.value(), entry.count);
      } else if (key == "test") {
        problem = read_text(field.value(), key, entry.test, true);
      } else if (key == "path_escaped") {
        if (field.value().get_bool().get(path_escaped)) {
          problem = entry_problem("\"path_escaped\" must be true or false");
        }
      } else if (std::ranges::none_of(texts, [&](const auto& text) { return text.first == key; })) {
        stepped_over_ = true;
      }
      if (problem) return problem;
    }
    for (const auto& [name, text] : texts) {
      if (text->empty()) return text_problem(name);
    }
    if (entry.count == 0) return entry_problem("\"count\" must be a positive integer");
    if (path_escaped) {
      std::optional<std::string> bytes = unescaped_path(entry.path);
      if (!bytes) {
        return entry_problem("\"path\" " + std::string(entry.path) +
                             " holds a \"%\" not followed by two hex digits");
      }
      entry.path = storage_.keep(std::move(*bytes));
    }
    const std::optional<std::string_view> path = normal_entry_path(entry.path, storage_);
    if (!path) return entry_problem("\"path\" " + std::string(entry.path) + " names no file");
    entry.path = *path;
    entries_.push_back(entry);
    return std::nullopt;
  }

  // Reads the string `value` of the field `name` into `out`: a view of the document when it
  // holds no escape, which is nearly always, else its unescaped text kept in the storage.
  std::optional<Error> read_text(simdjson::ondemand::value value, std::string_view name,
                                 std::string_view& out, bool may_be_empty = false) {
    const auto problem = [&] {
      return may_be_empty ? entry_problem("\"" + std::string(name) + "\" must be a string")
                          : text_problem(name);
    };
    json_type type;
    if (const error_code error = value.type().get(type)) return not_json(error);
    if (type != json_type::string) return problem();
    // The string with its quotes and any blanks after it.
    const std::string_view token = value.raw_json_token();
    const std::size_t close = token.rfind('"');
    if (close != std::string_view::npos && close > 0 &&
        token.substr(1, close - 1).find('\\') == std::string_view::npos) {
      out = token.substr(1, close - 1);
    } else {
      std::string_view unescaped;
      if (const error_code error = value.get_string().get(unescaped)) return not_json(error);
      out = storage_.keep(std::string(unescaped));
    }
    if (out.empty() && !may_be_empty) return text_problem(name);
    return std::nullopt;
  }

  std::optional<Error> read_count(simdjson::ondemand::value value, std::uint64_t& count) {
    const Error not_positive = entry_problem("\"count\" must be a positive integer");
    json_type type;
    if (const error_code error = value.type().get(type)) return not_json(error);
    if (type != json_type::number) return not_positive;
    if (const error_code error = value.get_uint64().get(count)) {
      return is_type_error(error) ? not_positive : not_json(error);
    }
    if (count == 0) return not_positive;
    return std::nullopt;
  }

  std::string_view text_;
  BaselineStorage& storage_;
  std::vector<BaselineEntry> entries_;
  std::int64_t version_ = 0;  // none read yet
  bool entries_seen_ = false;
  bool stepped_over_ = false;  // whether a value of a key not read was left unchecked
};

// The baseline in the document the storage holds.
Result<Baseline> parse_stored(std::shared_ptr<BaselineStorage> storage) {
  const std::string_view text = storage->document;
  const std::size_t capacity = storage->document.capacity();
  if (std::optional<std::string> misplaced = misplaced_byte(text)) {
    return fail("not JSON: " + *misplaced);
  }
  simdjson::ondemand::parser parser;
  DocumentReader reader(text, *storage);
  Result<std::vector<BaselineEntry>> entries = reader.read(parser, capacity);
  if (!entries) {
    // Text that is not JSON is reported as such wherever its fault lies, with its place.
    if (std::optional<std::string> located = located_json_error(text)) {
      return fail("not JSON: " + *located);
    }
    return std::unexpected(std::move(entries.error()));
  }
  return Baseline{std::move(*entries), {}, std::move(storage), reader.version()};
}

}  // namespace

Baseline build_baseline(std::span<const Finding> findings, const std::filesystem::path& base) {
  // An entry with the first position of its findings, by which entries are ordered.
  struct Gathered {
    BaselineEntry entry;
    std::uint32_t line;
    std::uint32_t column;
  };
  auto storage = std::make_shared<BaselineStorage>();
  std::vector<Gathered> gathered;
  std::unordered_map<Key, std::size_t, KeyHash> index;
  PathSpeller speller(base);
  std::string_view kept_path;  // the stored spelling of the last finding's path
  std::string_view kept_test;  // the stored name of the last finding's test
  for (const Finding& finding : findings) {
    const std::string& path = speller.spell(finding.path);
    if (path != kept_path) kept_path = storage->keep(path);
    if (finding.test != kept_test) kept_test = storage->keep(finding.test);
    const auto known = index.find(Key{kept_path, kept_test, finding.code, finding.message});
    if (known != index.end()) {
      Gathered& entry = gathered[known->second];
      ++entry.entry.count;
      if (std::pair(finding.line, finding.column) < std::pair(entry.line, entry.column)) {
        entry.line = finding.line;
        entry.column = finding.column;
      }
      continue;
    }
    // A rule's code is static text; the message is kept with the path.
    const BaselineEntry added{kept_path, finding.code, storage->keep(finding.message), 1,
                              kept_test};
    gathered.push_back(Gathered{added, finding.line, finding.column});
    index.emplace(Key{added.path, added.test, added.code, added.message}, gathered.size() - 1);
  }
  std::ranges::stable_sort(gathered, [](const Gathered& a, const Gathered& b) {
    if (const int c = compare_paths(a.entry.path, b.entry.path); c != 0) return c < 0;
    return std::pair(a.line, a.column) < std::pair(b.line, b.column);
  });
  Baseline baseline;
  baseline.entries.reserve(gathered.size());
  for (const Gathered& entry : gathered) baseline.entries.push_back(entry.entry);
  baseline.storage = std::move(storage);
  return baseline;
}

std::string format_baseline(const Baseline& baseline) {
  JsonDocument entries = JsonDocument::array();
  for (const BaselineEntry& entry : baseline.entries) {
    JsonDocument written{{"path", entry.path}};
    if (!is_valid_utf8(entry.path)) {
      written["path"] = escaped_path(entry.path);
      written["path_escaped"] = true;
    }
    written["test"] = entry.test;
    written["code"] = entry.code;
    written["message"] = entry.message;
    written["count"] = entry.count;
    entries.push_back(std::move(written));
  }
  return pretty_json(JsonDocument{{"version", kBaselineVersion}, {"entries", std::move(entries)}});
}

Result<Baseline> parse_baseline_text(std::string_view text) {
  auto storage = std::make_shared<BaselineStorage>();
  storage->document.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  storage->document = text;
  return parse_stored(std::move(storage));
}

Result<Baseline> read_baseline(const std::filesystem::path& file) {
  Result<std::string> document =
      read_padded_file(file, simdjson::SIMDJSON_PADDING, kMaxBaselineSize);
  if (!document) return with_context(file.string(), std::move(document.error()));
  auto storage = std::make_shared<BaselineStorage>();
  storage->document = std::move(*document);
  Result<Baseline> baseline = parse_stored(std::move(storage));
  if (!baseline) return with_context(file.string(), std::move(baseline.error()));
  baseline->dir = resolved_directory(file.parent_path());
  return baseline;
}

BaselineTally apply_baseline(const Baseline& baseline, std::vector<Finding>& findings,
                             std::span<const std::filesystem::path> linted,
                             const std::function<bool(const Finding&)>& absorbed_last) {
  // The findings are hashed and the entries run through once, rather than the other way
  // round: a baseline may hold far more entries than a run has findings. Each key lists
  // its findings in report order, the first ones being absorbed first.
  const bool by_test = baseline.version >= 2;
  // What a message is matched by; the rule of the last code is kept, since codes come in runs.
  const Rule* rule = nullptr;
  const auto message_key = [&](std::string_view code, std::string_view message) {
    if (!by_test) return message;
    if (rule == nullptr || rule->code() != code) rule = rule_by_code(code);
    return rule != nullptr ? rule->baseline_key(message) : message;
  };
  PathSpeller speller(baseline.dir);
  std::vector<std::string> spellings;  // one per run of findings with the same path
  spellings.reserve(findings.size());
  std::vector<std::size_t> spelling_of(findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const std::string& spelled = speller.spell(findings[i].path);
    if (spellings.empty() || spellings.back() != spelled) spellings.push_back(spelled);
    spelling_of[i] = spellings.size() - 1;
  }
  struct Pending {
    std::vector<std::size_t> findings;  // indices, in report order
    std::size_t next = 0;               // the first one not yet absorbed
  };
  std::unordered_map<Key, Pending, KeyHash> pending;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    const Key key{spellings[spelling_of[i]], by_test ? std::string_view(finding.test) : "",
                  finding.code, message_key(finding.code, finding.message)};
    pending[key].findings.push_back(i);
  }
  if (absorbed_last) {
    for (auto& [key, waiting] : pending) {
      std::ranges::stable_partition(waiting.findings,
                                    [&](std::size_t i) { return !absorbed_last(findings[i]); });
    }
  }

  // An entry that absorbs nothing is stale when its file was linted or is gone; a file
  // that exists but was not among the targets says nothing about its entries.
  std::unordered_set<std::string> linted_paths;
  for (const std::filesystem::path& file : linted) linted_paths.insert(speller.spell(file));
  std::unordered_map<std::string, bool, NameHash, std::equal_to<>> stale_paths;
  const auto stale = [&](std::string_view path) {
    auto known = stale_paths.find(path);
    if (known == stale_paths.end()) {
      std::string key(path);
      struct stat status;
      const bool is_stale =
          linted_paths.contains(key) || ::stat((baseline.dir / key).c_str(), &status) != 0;
      known = stale_paths.emplace(std::move(key), is_stale).first;
    }
    return known->second;
  };

  BaselineTally tally;
  std::vector<bool> absorbed(findings.size(), false);
  std::string respelled;
  for (const BaselineEntry& entry : baseline.entries) {
    std::string_view path = entry.path;
    // Entries written with absolute paths are compared by their spelling relative to the
    // baseline's directory.
    if (path.starts_with('/')) {
      respelled = std::filesystem::path(path).lexically_relative(baseline.dir).generic_string();
      path = respelled;
    }
    std::uint64_t taken = 0;
    if (const auto found = pending.find(Key{path, by_test ? entry.test : "", entry.code,
                                            message_key(entry.code, entry.message)});
        found != pending.end()) {
      Pending& left = found->second;
      for (; taken < entry.count && left.next < left.findings.size(); ++taken) {
        absorbed[left.findings[left.next++]] = true;
      }
    }
    tally.absorbed += taken;
    if (taken == 0 && stale(path)) ++tally.unmatched_entries;
  }

  std::size_t kept = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (absorbed[i]) continue;
    if (kept != i) findings[kept] = std::move(findings[i]);
    ++kept;
  }
  findings.resize(kept);
  return tally;
}

std::string baseline_summary(const BaselineTally& tally) {
  std::string line = "Baseline: " + std::to_string(tally.absorbed) + " findings absorbed, " +
                     std::to_string(tally.unmatched_entries) + " entries matched nothing";
  if (tally.unmatched_entries != 0) line += "; `quorvel baseline` writes a fresh one";
  line += ".\n";
  return line;
}

}  // namespace quorvel

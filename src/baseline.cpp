#include "baseline.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "config.h"
#include "json_layout.h"
#include "path_order.h"
#include "read_file.h"
#include "utf8.h"

namespace quorvel {
namespace {

// The (path, code, message) a baseline counts findings by, as views into storage that
// outlives the key.
struct Key {
  std::string_view path;
  std::string_view code;
  std::string_view message;

  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    const std::hash<std::string_view> hash;
    std::size_t seed = hash(key.path);
    for (const std::string_view part : {key.code, key.message}) {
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
// normal, valid UTF-8. Findings come grouped by file, so the last answer is kept, and each
// directory is resolved once.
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
    last_spelling_ = to_utf8_lossy((relative.empty() ? full : relative).generic_string());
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

// The lexically normal form of an entry's path, or none when it names no file.
std::optional<std::string> normal_entry_path(const std::string& path) {
  if (is_normal_relative(path)) return path;
  std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
  if (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  const std::filesystem::path name = std::filesystem::path(normal).filename();
  if (name.empty() || name == "." || name == ".." || normal == "/") return std::nullopt;
  return normal;
}

// Reads a baseline document as the JSON parser meets its values, so that no document tree
// is built for the entries: a large baseline costs little beside the scan.
class BaselineReader {
 public:
  using Json = nlohmann::json;

  bool null() { return scalar(Scalar::Other); }
  bool boolean(bool) { return scalar(Scalar::Other); }
  bool number_integer(Json::number_integer_t value) {
    number_ = value;
    return scalar(Scalar::Integer);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    unsigned_ = value;
    return scalar(Scalar::Unsigned);
  }
  bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(Scalar::Other); }
  bool string(Json::string_t& value) {
    text_ = &value;
    return scalar(Scalar::String);
  }
  bool binary(Json::binary_t&) { return scalar(Scalar::Other); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& name) {
    // Copied, not moved: the parser keeps reusing its buffer's storage.
    if (skipping_ == 0) key_ = name;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // The library's message starts with its own exception name in brackets.
    const std::string_view message = error.what();
    const std::size_t bracket = message.find("] ");
    error_ = "not JSON: " +
             std::string(bracket == std::string_view::npos ? message : message.substr(bracket + 2));
    return false;
  }

  // The baseline read, or the first problem met.
  Result<Baseline> finish(bool parsed) {
    if (version_error()) return fail(*version_error());
    if (error_) return fail(*error_);
    if (!parsed) return fail("not JSON");
    if (!version_) return fail("\"version\" must be an integer");
    if (!entries_seen_) return fail("\"entries\" must be an array");
    return std::move(baseline_);
  }

 private:
  enum class Scalar { Integer, Unsigned, String, Other };
  enum class Where { Start, Top, Entries, Entry, Done };

  std::optional<std::string> version_error() const {
    if (!version_ || *version_ == kBaselineVersion) return std::nullopt;
    return "unsupported version " + std::to_string(*version_) + " (this quorvel reads version " +
           std::to_string(kBaselineVersion) + ")";
  }

  bool problem(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool entry_problem(std::string_view message) {
    return problem("entry " + std::to_string(baseline_.entries.size() + 1) + ": " +
                   std::string(message));
  }

  // The problem of an entry's text field `name` that is missing, empty or not a string.
  bool text_problem(std::string_view name) {
    std::string message = "\"";
    message.append(name).append("\" must be a non-empty string");
    return entry_problem(message);
  }

  bool scalar(Scalar kind) {
    if (skipping_ > 0) return true;
    switch (where_) {
      case Where::Start:
      case Where::Done:
        return problem("expected an object with \"version\" and \"entries\"");
      case Where::Top:
        if (key_ == "version") {
          if (kind == Scalar::Unsigned) {
            version_ = unsigned_ > static_cast<std::uint64_t>(INT64_MAX)
                           ? -1
                           : static_cast<std::int64_t>(unsigned_);
          } else if (kind == Scalar::Integer) {
            version_ = number_;
          } else {
            return problem("\"version\" must be an integer");
          }
          return true;
        }
        if (key_ == "entries") return problem("\"entries\" must be an array");
        return true;
      case Where::Entries:
        return entry_problem("expected an object");
      case Where::Entry:
        return entry_field(kind);
    }
    return true;
  }

  bool entry_field(Scalar kind) {
    const std::pair<std::string_view, std::string*> texts[] = {
        {"path", &entry_.path}, {"code", &entry_.code}, {"message", &entry_.message}};
    for (const auto& [name, out] : texts) {
      if (key_ != name) continue;
      if (kind != Scalar::String || text_->empty()) return text_problem(name);
      *out = *text_;
      return true;
    }
    if (key_ == "count") {
      if (kind != Scalar::Unsigned || unsigned_ == 0)
        return entry_problem("\"count\" must be a positive integer");
      entry_.count = unsigned_;
    }
    return true;
  }

  bool open(bool object) {
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    switch (where_) {
      case Where::Start:
        if (!object) return problem("expected an object with \"version\" and \"entries\"");
        where_ = Where::Top;
        return true;
      case Where::Top:
        if (key_ == "version") return problem("\"version\" must be an integer");
        if (key_ == "entries") {
          if (object) return problem("\"entries\" must be an array");
          entries_seen_ = true;
          where_ = Where::Entries;
          return true;
        }
        skipping_ = 1;
        return true;
      case Where::Entries:
        if (!object) return entry_problem("expected an object");
        entry_ = BaselineEntry{};
        key_.clear();
        where_ = Where::Entry;
        return true;
      case Where::Entry:
        if (key_ == "path" || key_ == "code" || key_ == "message" || key_ == "count") {
          return entry_field(Scalar::Other);
        }
        skipping_ = 1;
        return true;
      case Where::Done:
        return problem("expected an object with \"version\" and \"entries\"");
    }
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    switch (where_) {
      case Where::Top:
        where_ = Where::Done;
        return true;
      case Where::Entries:
        key_.clear();
        where_ = Where::Top;
        return true;
      case Where::Entry:
        return finish_entry();
      default:
        return true;
    }
  }

  bool finish_entry() {
    for (const auto& [name, text] :
         {std::pair{"path", &entry_.path}, {"code", &entry_.code}, {"message", &entry_.message}}) {
      if (text->empty()) return text_problem(name);
    }
    if (entry_.count == 0) return entry_problem("\"count\" must be a positive integer");
    std::optional<std::string> path = normal_entry_path(entry_.path);
    if (!path) return entry_problem("\"path\" " + entry_.path + " names no file");
    entry_.path = std::move(*path);
    baseline_.entries.push_back(std::move(entry_));
    where_ = Where::Entries;
    return true;
  }

  Where where_ = Where::Start;
  std::size_t skipping_ = 0;  // depth inside a value of a key that is not read
  std::string key_;
  Json::number_integer_t number_ = 0;
  Json::number_unsigned_t unsigned_ = 0;
  Json::string_t* text_ = nullptr;
  std::optional<std::int64_t> version_;
  bool entries_seen_ = false;
  BaselineEntry entry_;
  Baseline baseline_;
  std::optional<std::string> error_;
};

}  // namespace

Baseline build_baseline(std::span<const Finding> findings, const std::filesystem::path& base) {
  // An entry with the first position of its findings, by which entries are ordered.
  struct Gathered {
    BaselineEntry entry;
    std::uint32_t line;
    std::uint32_t column;
  };
  std::vector<Gathered> gathered;
  // Never grows past this, so keys may view the entries' strings.
  gathered.reserve(findings.size());
  std::unordered_map<Key, std::size_t, KeyHash> index;
  PathSpeller speller(base);
  for (const Finding& finding : findings) {
    const std::string& path = speller.spell(finding.path);
    const auto known = index.find(Key{path, finding.code, finding.message});
    if (known != index.end()) {
      Gathered& entry = gathered[known->second];
      ++entry.entry.count;
      if (std::pair(finding.line, finding.column) < std::pair(entry.line, entry.column)) {
        entry.line = finding.line;
        entry.column = finding.column;
      }
      continue;
    }
    gathered.push_back(Gathered{BaselineEntry{path, std::string(finding.code), finding.message, 1},
                                finding.line, finding.column});
    const BaselineEntry& added = gathered.back().entry;
    index.emplace(Key{added.path, added.code, added.message}, gathered.size() - 1);
  }
  std::ranges::stable_sort(gathered, [](const Gathered& a, const Gathered& b) {
    if (const int c = compare_paths(a.entry.path, b.entry.path); c != 0) return c < 0;
    return std::pair(a.line, a.column) < std::pair(b.line, b.column);
  });
  Baseline baseline;
  baseline.entries.reserve(gathered.size());
  for (Gathered& entry : gathered) baseline.entries.push_back(std::move(entry.entry));
  return baseline;
}

std::string format_baseline(const Baseline& baseline) {
  JsonDocument entries = JsonDocument::array();
  for (const BaselineEntry& entry : baseline.entries) {
    entries.push_back(JsonDocument{{"path", entry.path},
                                   {"code", entry.code},
                                   {"message", entry.message},
                                   {"count", entry.count}});
  }
  return pretty_json(JsonDocument{{"version", kBaselineVersion}, {"entries", std::move(entries)}});
}

Result<Baseline> parse_baseline_text(std::string_view text) {
  BaselineReader reader;
  const bool parsed = nlohmann::json::sax_parse(text, &reader);
  return reader.finish(parsed);
}

Result<Baseline> read_baseline(const std::filesystem::path& file) {
  Result<std::string> text = read_regular_file(file);
  if (!text) return with_context(file.string(), std::move(text.error()));
  Result<Baseline> baseline = parse_baseline_text(*text);
  if (!baseline) return with_context(file.string(), std::move(baseline.error()));
  baseline->dir = resolved_directory(file.parent_path());
  return baseline;
}

BaselineTally apply_baseline(const Baseline& baseline, std::vector<Finding>& findings,
                             std::span<const std::filesystem::path> linted) {
  // The findings are hashed and the entries run through once, rather than the other way
  // round: a baseline may hold far more entries than a run has findings. Each key lists
  // its findings in report order, the first ones being absorbed first.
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
    pending[Key{spellings[spelling_of[i]], finding.code, finding.message}].findings.push_back(i);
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
    if (const auto found = pending.find(Key{path, entry.code, entry.message});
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

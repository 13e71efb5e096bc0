#include <simdjson.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filters/baseline.h"
#include "filters/baseline_paths.h"
#include "filters/baseline_storage.h"
#include "text/escaped_path.h"
#include "text/read_file.h"

namespace quorvel {
namespace {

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

}  // namespace quorvel

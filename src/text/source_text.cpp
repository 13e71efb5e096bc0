#include "text/source_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "text/source_encodings.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// The first line of `text` and the rest after its line feed.
std::pair<std::string_view, std::string_view> split_line(std::string_view text) {
  const std::size_t feed = text.find('\n');
  if (feed == std::string_view::npos) return {text, {}};
  return {text.substr(0, feed), text.substr(feed + 1)};
}

// The encoding declared in `line`, which counts only when the line is a comment.
std::optional<std::string_view> encoding_in_line(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t\f");
  if (start == std::string_view::npos || line[start] != '#') return std::nullopt;
  for (std::size_t at = line.find("coding", start); at != std::string_view::npos;
       at = line.find("coding", at + 1)) {
    std::size_t name = at + 6;
    if (name >= line.size() || (line[name] != ':' && line[name] != '=')) continue;
    ++name;
    while (name < line.size() && (line[name] == ' ' || line[name] == '\t')) ++name;
    std::size_t end = name;
    while (end < line.size() && is_name_char(line[end])) ++end;
    if (end > name) return line.substr(name, end - name);
  }
  return std::nullopt;
}

// Whether `line` holds nothing but blanks and perhaps a comment.
bool is_comment_or_blank(std::string_view line) {
  for (const char c : line) {
    if (c == '#' || c == '\r') return true;
    if (!is_blank(c)) return false;
  }
  return true;
}

// The spellings Python reads as UTF-8 or Latin-1 before any codec lookup, with anything
// after them: "utf-8-sig" is UTF-8, "latin-1-x" Latin-1. Only the first 12 characters count.
std::string python_normal_name(std::string_view name) {
  std::string head = ascii_lower(name.substr(0, 12));
  for (char& c : head) {
    if (c == '_') c = '-';
  }
  const auto is = [&](std::string_view spelling) {
    return head == spelling || head.starts_with(std::string(spelling) + "-");
  };
  if (is("utf-8")) return "utf-8";
  if (is("latin-1") || is("iso-8859-1") || is("iso-latin-1")) return "latin-1";
  return std::string(name);
}

// `name` as Python's codec lookup normalises it.
std::string lookup_key(std::string_view name) {
  std::string key;
  bool gap = false;
  for (const char c : ascii_lower(name)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.') {
      if (gap && !key.empty()) key += '_';
      key += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return key;
}

// The iconv name of the encoding Python reads `declared` as, or none.
std::optional<std::string_view> decoder_for(std::string_view declared) {
  const std::string key = lookup_key(python_normal_name(declared));
  if (const std::optional<std::string_view> found = iconv_encoding(key)) return found;
  std::string undotted = key;
  for (char& c : undotted) {
    if (c == '.') c = '_';
  }
  return iconv_encoding(undotted);
}

struct IconvCloser {
  void operator()(iconv_t handle) const { ::iconv_close(handle); }
};

// `bytes` converted to UTF-8 from `encoding`, the iconv name of the encoding `declared`.
Result<std::string> convert(const std::string& bytes, std::string_view encoding,
                            std::string_view declared) {
  const iconv_t opened = ::iconv_open("UTF-8", std::string(encoding).c_str());
  if (opened == reinterpret_cast<iconv_t>(-1))
    return fail("unsupported encoding " + std::string(declared));
  const std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser> handle(opened);
  std::string out(bytes.size() + 16, '\0');
  // iconv takes its input as writable, but does not write to it.
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t done = 0;
  // After the input, a call without input ends a stateful encoding in its initial state.
  for (bool flushing = false;;) {
    char* target = out.data() + done;
    std::size_t out_left = out.size() - done;
    const std::size_t converted = flushing
                                      ? ::iconv(handle.get(), nullptr, nullptr, &target, &out_left)
                                      : ::iconv(handle.get(), &in, &in_left, &target, &out_left);
    done = out.size() - out_left;
    if (converted != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;
    } else if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {
      return fail("not valid " + std::string(declared));
    }
  }
  out.resize(done);
  return out;
}

}  // namespace

std::optional<std::string_view> declared_encoding(std::string_view source) {
  if (source.starts_with(kByteOrderMark)) source.remove_prefix(kByteOrderMark.size());
  const auto [first, rest] = split_line(source);
  if (const std::optional<std::string_view> declared = encoding_in_line(first)) return declared;
  if (!is_comment_or_blank(first)) return std::nullopt;
  return encoding_in_line(split_line(rest).first);
}

Result<std::string> decode_source(std::string bytes) {
  const std::optional<std::string_view> declared = declared_encoding(bytes);
  const std::optional<std::string_view> decoder =
      declared ? decoder_for(*declared) : std::optional<std::string_view>("UTF-8");
  if (!decoder) return fail("unsupported encoding " + std::string(*declared));
  // A byte-order mark says UTF-8, and Python refuses a declaration that says otherwise.
  if (bytes.starts_with(kByteOrderMark) && *decoder != "UTF-8") {
    return fail("encoding " + std::string(*declared) + " declared after a UTF-8 byte-order mark");
  }
  if (*decoder == "UTF-8") {
    if (!is_valid_utf8(bytes)) return fail("not valid UTF-8");
    return bytes;
  }
  return convert(bytes, *decoder, *declared);
}

void break_lines_at_lone_carriage_returns(std::string& text) {
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    if (at + 1 == text.size() || text[at + 1] != '\n') text[at] = '\n';
  }
}

}  // namespace quorvel

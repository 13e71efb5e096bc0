/*
 * Turns the cache's entries into the bytes of one file and back, and does the same for the
 * findings inside an entry. encode_lint makes the string an entry holds as its `lint`, and
 * encode_cache copies that string whole, so decode_cache restores entries without parsing their
 * findings; decode_lint does that separately. The decoders read fields in exactly the order and
 * widths the encoders wrote, as nothing in the bytes names them. Reader remembers a failure, which
 * lets a decoder read several fields before it checks, and bytes that do not fit give no result
 * rather than a partial one.
 */
#include "cache/cache_file.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace quorvel {
namespace {

// Bumped whenever the layout of the file or of an entry changes.
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::string_view kMagic = "quorvel cache\n";

// Numbers are written in the machine's own byte order: a file from a machine of the other
// order fails the check of its version.
template <class Number>
void put(std::string& out, Number value) {
  static_assert(std::is_trivially_copyable_v<Number>);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length goes first, in 4 bytes, so the text may hold any byte: "ab" takes 6 bytes.
void put_text(std::string& out, std::string_view text) {
  put(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// Reads what `put` wrote, failing for good at the first read past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}

  template <class Number>
  Number number() {
    Number value{};
    // A failed read gives zero and consumes nothing, so a later, smaller read may still succeed;
    // `failed_` stays set and tells that the values mean nothing.
    if (rest_.size() < sizeof value) {
      failed_ = true;
      return value;
    }
    // Copied rather than read through a cast pointer, since a number that follows a text may start
    // at any address.
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_.remove_prefix(sizeof value);
    return value;
  }

  std::string_view bytes(std::size_t size) {
    if (rest_.size() < size) {
      failed_ = true;
      return {};
    }
    // The view points into the bytes given to the reader, so a text that must outlive them has to
    // be copied.
    const std::string_view taken = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return taken;
  }

  // A length that cannot be read counts as zero, which gives an empty text with the failure kept.
  std::string_view text() { return bytes(number<std::uint32_t>()); }

  bool failed() const { return failed_; }
  bool at_end() const { return rest_.empty(); }

 private:
  std::string_view rest_;
  bool failed_ = false;
};

void put_hash(std::string& out, const Hash128& hash) {
  put(out, hash.low);
  put(out, hash.high);
}

Hash128 read_hash(Reader& reader) {
  const std::uint64_t low = reader.number<std::uint64_t>();
  return Hash128{low, reader.number<std::uint64_t>()};
}

// The header: the magic text, the format's version, the build's digest, the number of
// entries and the checksum of everything after the header.
constexpr std::size_t kHeaderSize = kMagic.size() + sizeof(std::uint32_t) +
                                    2 * sizeof(std::uint64_t) + sizeof(std::uint64_t) +
                                    sizeof(std::uint64_t);

// kNotLinted and kSyntaxError also announce a field after the flags: with flags 5, a text and then
// a line and column come before the number of findings. kUndecodable adds nothing.
enum LintFlags : std::uint8_t { kNotLinted = 1, kUndecodable = 2, kSyntaxError = 4 };

}  // namespace

std::string encode_lint(const CachedLint& lint) {
  std::string out;
  const std::uint8_t flags = (lint.not_linted ? kNotLinted : 0) |
                             (lint.undecodable ? kUndecodable : 0) |
                             (lint.syntax_error ? kSyntaxError : 0);
  put(out, flags);
  if (lint.not_linted) put_text(out, *lint.not_linted);
  if (lint.syntax_error) {
    put(out, lint.syntax_error->first);
    put(out, lint.syntax_error->second);
  }
  put(out, static_cast<std::uint32_t>(lint.findings.size()));
  for (const Finding& finding : lint.findings) {
    put_text(out, finding.code);
    put(out, finding.line);
    put(out, finding.column);
    put(out, static_cast<std::uint8_t>(finding.severity));
    put_text(out, finding.message);
    put_text(out, finding.test);
  }
  return out;
}

std::optional<CachedLint> decode_lint(std::string_view bytes, StaticCode static_code) {
  Reader reader(bytes);
  CachedLint lint;
  const auto flags = reader.number<std::uint8_t>();
  if (flags & kNotLinted) lint.not_linted = std::string(reader.text());
  lint.undecodable = (flags & kUndecodable) != 0;
  if (flags & kSyntaxError) {
    // Read in its own statement, because the order in which a call's arguments are evaluated is
    // not fixed and the line was written before the column.
    const auto line = reader.number<std::uint32_t>();
    lint.syntax_error = std::pair(line, reader.number<std::uint32_t>());
  }
  const auto count = reader.number<std::uint32_t>();
  // Each finding takes at least 21 bytes, so a corrupt count cannot reserve much more than the
  // entry holds.
  if (reader.failed() || count > bytes.size() / 21) return std::nullopt;
  // The 21 bytes are three text lengths, a line and a column of 4 bytes each, and one byte of
  // severity; an entry of 100 bytes can thus claim at most 4 findings.
  lint.findings.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    Finding& finding = lint.findings.emplace_back();
    finding.code = static_code(reader.text());
    finding.line = reader.number<std::uint32_t>();
    finding.column = reader.number<std::uint32_t>();
    const auto severity = reader.number<std::uint8_t>();
    finding.message = std::string(reader.text());
    finding.test = std::string(reader.text());
    // The severity is checked while still a number, before the cast, and an empty code means that
    // `static_code` did not know the text.
    if (reader.failed() || finding.code.empty() ||
        severity > static_cast<std::uint8_t>(Severity::Error)) {
      return std::nullopt;
    }
    finding.severity = static_cast<Severity>(severity);
  }
  // Bytes left over, or a flag bit outside the three known ones such as 8, mean that something
  // else wrote this.
  if (!reader.at_end() || (flags & ~(kNotLinted | kUndecodable | kSyntaxError)) != 0) {
    return std::nullopt;
  }
  return lint;
}

std::string encode_cache(const CacheEntries& entries, const Hash128& build) {
  // Written in the order of their paths, so that the same entries make the same file.
  std::vector<const CacheEntries::value_type*> sorted;
  sorted.reserve(entries.size());
  for (const auto& entry : entries) sorted.push_back(&entry);
  std::ranges::sort(sorted, {}, [](const auto* entry) { return std::string_view(entry->first); });
  std::string body;
  for (const auto* held : sorted) {
    const CacheEntry& entry = held->second;
    put_text(body, held->first);
    put(body, entry.file.size);
    put(body, entry.file.modified_ns);
    put(body, entry.file.changed_ns);
    put(body, entry.file.inode);
    put(body, entry.file.mode);
    put_hash(body, entry.content);
    put_hash(body, entry.settings);
    put(body, entry.stamped_ns);
    put(body, entry.seen_ns);
    put_text(body, entry.lint);
  }
  // The header is built after the body because it carries the body's checksum.
  std::string file(kMagic);
  put(file, kFormatVersion);
  put_hash(file, build);
  put(file, static_cast<std::uint64_t>(sorted.size()));
  put(file, checksum(body));
  return file + body;
}

CacheEntries decode_cache(std::string_view bytes, const Hash128& build) {
  // The header takes 14 + 4 + 16 + 8 + 8 = 50 bytes; anything shorter stops here, so the cuts made
  // below stay in range.
  if (bytes.size() < kHeaderSize || !bytes.starts_with(kMagic)) return {};
  Reader header(bytes.substr(kMagic.size(), kHeaderSize - kMagic.size()));
  // The version is compared first, so the rest of the header is not interpreted under another
  // layout.
  if (header.number<std::uint32_t>() != kFormatVersion || read_hash(header) != build) return {};
  const auto count = header.number<std::uint64_t>();
  const auto sum = header.number<std::uint64_t>();
  const std::string_view body = bytes.substr(kHeaderSize);
  if (header.failed() || checksum(body) != sum) return {};
  Reader reader(body);
  CacheEntries entries;
  // The count lies outside the checksum, so the body has to bear it out: one too large makes a
  // read fail and ends the loop, one too small leaves bytes that the check after the loop finds.
  for (std::uint64_t i = 0; i < count && !reader.failed(); ++i) {
    const std::string_view path = reader.text();
    CacheEntry entry;
    entry.file.size = reader.number<std::int64_t>();
    entry.file.modified_ns = reader.number<std::int64_t>();
    entry.file.changed_ns = reader.number<std::int64_t>();
    entry.file.inode = reader.number<std::uint64_t>();
    entry.file.mode = reader.number<std::uint32_t>();
    entry.content = read_hash(reader);
    entry.settings = read_hash(reader);
    entry.stamped_ns = reader.number<std::int64_t>();
    entry.seen_ns = reader.number<std::int64_t>();
    entry.lint = std::string(reader.text());
    if (!reader.failed()) entries.insert_or_assign(std::string(path), std::move(entry));
  }
  if (reader.failed() || !reader.at_end()) return {};
  return entries;
}

}  // namespace quorvel

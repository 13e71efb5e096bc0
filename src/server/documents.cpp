#include "server/documents.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "syntax/parse_arena.h"
#include "text/source_text.h"

namespace quorvel::server {
namespace {

void parse(Document& document, TSParser* parser) {
  // The parser reads the text as Python does, a lone carriage return a line break; its rows
  // are then the protocol's lines. A text too long for the runtime, or whose tree would take
  // too much memory, has no tree, and so no findings.
  std::string source = document.text;
  break_lines_at_lone_carriage_returns(source);
  Result<Tree> tree =
      parse_python(parser, document.tree.get(), source, tree_memory_limit(source.size()));
  document.tree = tree ? std::move(*tree) : nullptr;
}

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

Parser make_python_parser() {
  install_tree_sitter_allocator();
  Parser parser(ts_parser_new());
  if (!parser || !ts_parser_set_language(parser.get(), tree_sitter_python())) return nullptr;
  return parser;
}

Document open_document(std::string uri, std::int64_t version, std::string text, TSParser* parser) {
  Document document;
  document.path = path_from_uri(uri).value_or(std::filesystem::path());
  document.uri = std::move(uri);
  document.version = version;
  document.text = std::move(text);
  parse(document, parser);
  return document;
}

void apply_changes(Document& document, std::span<const TextChange> changes,
                   PositionEncoding encoding, TSParser* parser) {
  // The protocol's lines, which are also the tree's rows (see `parse`): built once for a run
  // of ranged changes and kept in step with each.
  std::optional<LineIndex> lines;
  for (const TextChange& change : changes) {
    if (!change.range) {
      document.text = change.text;
      document.tree.reset();
      document.edits.reset();
      lines.reset();
      continue;
    }
    if (!lines) lines.emplace(document.text);
    const std::size_t start = lines->offset(change.range->start, encoding);
    const std::size_t old_end = std::max(start, lines->offset(change.range->end, encoding));
    // A carriage return just before the change may stop or start being a line break to the
    // parser; the runtime lexes again what looked ahead into the edited bytes.
    const TSPoint start_point = lines->point(start);
    const TSPoint old_end_point = lines->point(old_end);
    document.text.replace(start, old_end - start, change.text);
    lines->replace(start, old_end, document.text);
    if (document.text.size() > std::numeric_limits<std::uint32_t>::max()) {
      document.tree.reset();
      document.edits.reset();
    }
    if (!document.tree) continue;
    const std::size_t new_end = start + change.text.size();
    const TSInputEdit edit{
        .start_byte = static_cast<std::uint32_t>(start),
        .old_end_byte = static_cast<std::uint32_t>(old_end),
        .new_end_byte = static_cast<std::uint32_t>(new_end),
        .start_point = start_point,
        .old_end_point = old_end_point,
        .new_end_point = lines->point(new_end),
    };
    ts_tree_edit(document.tree.get(), &edit);
    if (document.edits) document.edits->push_back(edit);
  }
  parse(document, parser);
}

std::optional<std::filesystem::path> path_from_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = uri.substr(kScheme.size());
  // An authority other than the local host names another machine's file.
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view authority = rest.substr(0, slash);
  if (!authority.empty() && authority != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  std::string decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 &&
        hex_value(rest[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      break;
    } else {
      decoded += rest[i];
    }
  }
  return std::filesystem::path(decoded);
}

}  // namespace quorvel::server

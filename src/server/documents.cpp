#include "server/documents.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include "syntax/node_table.h"
#include "syntax/parse_arena.h"
#include "text/source_text.h"

namespace quorvel::server {
namespace {

// Parses the document's text, reusing what `edited` (the document's tree edited by `edits` to
// match the text, or null) shares with it, and what the document's node table holds of the
// subtrees it reuses. A text too long for the runtime, or whose tree would take too much
// memory, has no tree, and so no findings.
void parse(Document& document, TSParser* parser, const TSTree* edited,
           std::span<const TSInputEdit> edits) {
  std::string source = document.lines.text();
  break_lines_at_lone_carriage_returns(source);
  // A table that is not to be reused goes first, so that the parse takes the memory it held.
  if (!edited) document.syntax.reset();
  Result<Tree> tree = parse_python(parser, edited, source, tree_memory_limit(source.size()));
  if (!tree) {
    document.syntax.reset();
  } else if (edited && document.syntax) {
    document.syntax =
        SyntaxTree::reparsed(std::move(source), std::move(*tree), *document.syntax, edits);
  } else {
    document.syntax = SyntaxTree::from_tree(std::move(source), std::move(*tree));
  }
}

// Notes `edit` in `changes`: the changed ranges move with the bytes, one that the edit touches
// grows to hold the edit's bytes, and those are changed too. Past a few dozen ranges, as a
// replace-all makes, one range spans them all, so that an edit costs no more than a look at
// each.
void note_edit(Changes& changes, const TSInputEdit& edit) {
  constexpr std::size_t kMostChangedRanges = 64;
  const auto moved = [&](std::size_t offset) {
    return offset - edit.old_end_byte + edit.new_end_byte;
  };
  for (ByteRange& range : changes.changed) {
    if (range.end < edit.start_byte) continue;
    if (range.start > edit.old_end_byte) {
      range = ByteRange{moved(range.start), moved(range.end)};
      continue;
    }
    range.start = std::min<std::size_t>(range.start, edit.start_byte);
    range.end = std::max<std::size_t>(range.end >= edit.old_end_byte ? moved(range.end) : 0,
                                      edit.new_end_byte);
  }
  changes.changed.push_back(ByteRange{edit.start_byte, edit.new_end_byte});
  changes.edits.push_back(edit);
  merge_ranges(changes.changed);
  if (changes.changed.size() > kMostChangedRanges) {
    changes.changed = {ByteRange{changes.changed.front().start, changes.changed.back().end}};
  }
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
  document.lines = LineIndex(std::move(text));
  parse(document, parser, nullptr, {});
  return document;
}

void apply_changes(Document& document, std::span<const TextChange> changes,
                   PositionEncoding encoding, TSParser* parser) {
  // The tree the parse starts from, edited change by change: a copy, so that the document's
  // tree stays as its node table describes it, for the table to be kept through the parse;
  // past a few changes, as a replace-all sends, the table is filled afresh, and the tree is
  // edited in place, which spares the copying of every edited node.
  Tree edited;
  if (document.syntax && changes.size() > kMostEditsTraced) {
    edited = std::move(*document.syntax).release_tree();
    document.syntax.reset();
  } else if (document.syntax) {
    edited = Tree(ts_tree_copy(document.syntax->tree()));
  }
  std::vector<TSInputEdit> edits;
  LineIndex& lines = document.lines;
  for (const TextChange& change : changes) {
    if (!change.range) {
      lines = LineIndex(change.text);
      edited.reset();
      document.changes.reset();
      continue;
    }
    const std::size_t start = lines.offset(change.range->start, encoding);
    const std::size_t old_end = std::max(start, lines.offset(change.range->end, encoding));
    // A carriage return just before the change may stop or start being a line break to the
    // parser; the runtime lexes again what looked ahead into the edited bytes.
    const TSPoint start_point = lines.point(start);
    const TSPoint old_end_point = lines.point(old_end);
    lines.replace(start, old_end, change.text);
    if (lines.text().size() > std::numeric_limits<std::uint32_t>::max()) {
      edited.reset();
      document.changes.reset();
    }
    if (!edited) continue;
    const std::size_t new_end = start + change.text.size();
    const TSInputEdit edit{
        .start_byte = static_cast<std::uint32_t>(start),
        .old_end_byte = static_cast<std::uint32_t>(old_end),
        .new_end_byte = static_cast<std::uint32_t>(new_end),
        .start_point = start_point,
        .old_end_point = old_end_point,
        .new_end_point = lines.point(new_end),
    };
    ts_tree_edit(edited.get(), &edit);
    edits.push_back(edit);
    if (document.changes) note_edit(*document.changes, edit);
  }
  parse(document, parser, edited.get(), edits);
  if (!document.changes) return;
  if (!edited || !document.syntax) {
    document.changes.reset();
    return;
  }
  for (const TSRange& range : changed_ranges(edited.get(), document.syntax->tree())) {
    document.changes->changed.push_back(ByteRange{range.start_byte, range.end_byte});
  }
  merge_ranges(document.changes->changed);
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

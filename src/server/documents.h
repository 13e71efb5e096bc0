#pragma once

#include <tree_sitter/api.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/positions.h"
#include "syntax/parse.h"
#include "syntax/syntax_tree.h"

namespace quorvel::server {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
// A Python parser kept for a session's incremental parses.
using Parser = std::unique_ptr<TSParser, ParserDeleter>;

// A parser for Python; null when the runtime refuses the grammar.
Parser make_python_parser();

// What changed in a text since some moment: the edits made to it, in order, and the parts of
// the text now that the edits or the parse changed, in order and apart (where no edit fell and
// the parse found the same structure, the code is what it was).
struct Changes {
  std::vector<TSInputEdit> edits;
  std::vector<ByteRange> changed;
};

// An open document: the text the client holds and its syntax tree, kept in step with it.
struct Document {
  std::string uri;
  std::filesystem::path path;  // the file of a `file:` URI; empty for any other
  std::int64_t version = 0;
  LineIndex lines;  // the text, and where its lines start
  // The tree of the text read as Python reads it, a lone carriage return a line break (so that
  // its rows are the protocol's lines), with its node table; none when the parser gave none.
  std::optional<SyntaxTree> syntax;
  // What changed since the changes were last taken; none once a change gave the whole text.
  std::optional<Changes> changes = Changes();
};

// A range of the text, as the protocol gives it.
struct Range {
  Position start;
  Position end;
};

// One change of a document: the text that replaces `range`, or the whole text.
struct TextChange {
  std::optional<Range> range;
  std::string text;
};

// Opens a document and parses its text.
Document open_document(std::string uri, std::int64_t version, std::string text, TSParser* parser);

// Applies `changes` in order to the text and to the tree, noting them in the document's
// changes, then parses once from the edited tree. A change's range is read against the text as
// the changes before it left it.
void apply_changes(Document& document, std::span<const TextChange> changes,
                   PositionEncoding encoding, TSParser* parser);

// The file that a `file:` URI names, percent escapes decoded; none for any other URI.
std::optional<std::filesystem::path> path_from_uri(std::string_view uri);

}  // namespace quorvel::server

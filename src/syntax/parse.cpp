#include "syntax/parse.h"

#include <cstdint>
#include <limits>
#include <new>

#include "syntax/parse_arena.h"

namespace quorvel {
namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};

Tree parse_tree(std::string_view source, bool in_arena) {
  if (source.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  install_tree_sitter_allocator();
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  if (!parser || !ts_parser_set_language(parser.get(), tree_sitter_python())) return nullptr;
  try {
    return Tree(ts_parser_parse_string_encoding(parser.get(), nullptr, source.data(),
                                                static_cast<std::uint32_t>(source.size()),
                                                TSInputEncodingUTF8),
                TreeDeleter{in_arena});
  } catch (const std::bad_alloc&) {
    // A parse cut short leaves the parser's stacks half built: freeing it could free twice.
    (void)parser.release();
    throw;
  }
}

}  // namespace

Tree parse_python(std::string_view source) { return parse_tree(source, false); }

Tree parse_python(std::string_view source, const ParseArenaScope& arena) {
  return parse_tree(source, arena.active());
}

}  // namespace quorvel

/*
 * Answers lookups of symbol names and field ids from tables read out of the Python grammar once.
 * The first call to any of the public functions builds the tables through `names()`, and later
 * calls share them read-only.
 */
#include "syntax/grammar.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "syntax/parse.h"

namespace quorvel {
namespace {

// The names of the grammar's symbols and fields, read once instead of on every lookup.
struct GrammarNames {
  // Indexed by symbol id; a symbol without a name keeps its slot as an empty view, so the ids
  // after it still line up.
  std::vector<std::string_view> symbols;
  std::unordered_map<std::string_view, TSFieldId> fields;
  TSSymbol line_continuation = 0;
};

GrammarNames grammar_names() {
  const TSLanguage* language = tree_sitter_python();
  GrammarNames names;
  names.symbols.resize(ts_language_symbol_count(language));
  for (std::size_t symbol = 0; symbol < names.symbols.size(); ++symbol) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol));
    if (name) names.symbols[symbol] = name;
  }
  // Field ids start at 1, since the runtime uses 0 for no field; hence the inclusive upper bound.
  for (TSFieldId field = 1; field <= ts_language_field_count(language); ++field) {
    if (const char* name = ts_language_field_name_for_id(language, field)) {
      names.fields.emplace(name, field);
    }
  }
  constexpr std::string_view kLineContinuation = "line_continuation";
  // The final `true` asks for the named symbol. The runtime answers 0 when the grammar has none.
  names.line_continuation =
      ts_language_symbol_for_name(language, kLineContinuation.data(),
                                  static_cast<std::uint32_t>(kLineContinuation.size()), true);
  return names;
}

const GrammarNames& names() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static const GrammarNames kNames = grammar_names();
  return kNames;
}

}  // namespace

std::string_view kind_name(TSSymbol symbol) {
  const std::vector<std::string_view>& symbols = names().symbols;
  // An error node's symbol is 65535, far past the table, and indexing with it would read out of
  // bounds.
  if (symbol < symbols.size()) return symbols[symbol];
  // The runtime's error symbols lie outside the grammar's own.
  const char* name = ts_language_symbol_name(tree_sitter_python(), symbol);
  return name ? std::string_view(name) : std::string_view();
}

std::size_t symbol_count() { return names().symbols.size(); }

TSSymbol line_continuation_symbol() { return names().line_continuation; }

std::optional<TSFieldId> field_id(std::string_view name) {
  const auto field = names().fields.find(name);
  if (field == names().fields.end()) return std::nullopt;
  return field->second;
}

}  // namespace quorvel

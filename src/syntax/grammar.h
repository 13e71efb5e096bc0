#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel {

// The grammar's type name of `symbol`.
std::string_view kind_name(TSSymbol symbol);

// How many symbols the grammar has; every symbol is below it.
std::size_t symbol_count();

// The symbol of `line_continuation`, a backslash that joins two lines.
TSSymbol line_continuation_symbol();

// The id of the field named `name`, if the grammar has one.
std::optional<TSFieldId> field_id(std::string_view name);

}  // namespace quorvel

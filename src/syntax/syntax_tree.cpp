/*
 * Ties a source text, the runtime's tree and a pre-order node table together and answers questions
 * about nodes from the three. A `Node` is a position in the table, and its entry gives the runtime
 * node used for byte ranges, fields and error flags. The `parse` functions measure what the parse
 * took and check the table's size before it is filled; `from_tree` and `reparsed` take a finished
 * tree and make no such check.
 */
#include "syntax/syntax_tree.h"

#include "text/utf8.h"

namespace quorvel {

std::optional<SyntaxTree> SyntaxTree::from_tree(std::string source, Tree tree) {
  if (!tree) return std::nullopt;
  std::vector<NodeEntry> table = node_table(tree.get());
  return SyntaxTree(std::move(source), std::move(tree), std::move(table));
}

std::optional<SyntaxTree> SyntaxTree::reparsed(std::string source, Tree tree,
                                               const SyntaxTree& before,
                                               std::span<const TSInputEdit> edits) {
  if (!tree) return std::nullopt;
  // Old subtrees are matched by runtime id, which is an address, so the tree of `before` must not
  // be freed before this returns.
  std::vector<NodeEntry> table = reused_node_table(tree.get(), before.table_, edits);
  return SyntaxTree(std::move(source), std::move(tree), std::move(table));
}

namespace {

// The tree of `source` with its table, unless the table would take the tree's memory past
// the limit: `used` is what the parse took.
Result<SyntaxTree> tabled(std::string source, Result<Tree> tree, std::size_t used) {
  if (!tree) return std::unexpected(std::move(tree.error()));
  const std::size_t limit = tree_memory_limit(source.size());
  const std::size_t nodes = ts_node_descendant_count(ts_tree_root_node(tree->get()));
  // The first test keeps `limit - used` from wrapping, and dividing avoids overflow in a product.
  // With a limit of 512 MB, 112 MB used and 48-byte entries, about 8.7 million nodes still fit.
  if (used > limit || nodes > (limit - used) / sizeof(NodeEntry)) {
    return fail(tree_too_large(limit));
  }
  // A null tree has already come back as an error from `parse_python`, so there is a value to
  // take.
  return *SyntaxTree::from_tree(std::move(source), std::move(*tree));
}

}  // namespace

Result<SyntaxTree> SyntaxTree::parse(std::string source) {
  const std::size_t start = runtime_bytes_held();
  Result<Tree> tree = parse_python(source);
  return tabled(std::move(source), std::move(tree), runtime_bytes_held() - start);
}

Result<SyntaxTree> SyntaxTree::parse(std::string source, const ParseArenaScope& arena) {
  const std::size_t start = runtime_bytes_held();
  Result<Tree> tree = parse_python(source, arena);
  // In an active arena the count moves by whole chunks: it includes what the parser has freed, and
  // stays at 0 when the chunk kept from an earlier file is enough.
  return tabled(std::move(source), std::move(tree), runtime_bytes_held() - start);
}

std::optional<Node> SyntaxTree::field_child(Node node, std::string_view name) const {
  const std::optional<TSFieldId> field = field_id(name);
  if (!field) return std::nullopt;
  // The runtime's node carries no table position, so its id is looked up among the children of
  // `node`.
  const TSNode child = ts_node_child_by_field_id(entry(node).node, *field);
  if (ts_node_is_null(child)) return std::nullopt;
  // A field child is a child in the table too: hidden nodes between are looked through.
  std::optional<Node> found;
  any_child(node, [&](Node candidate) {
    if (entry(candidate).node.id == child.id) found = candidate;
    return found.has_value();
  });
  return found;
}

std::vector<Node> SyntaxTree::named_children(Node node) const {
  std::vector<Node> children;
  any_named_child(node, [&](Node child) {
    children.push_back(child);
    return false;
  });
  return children;
}

std::optional<Node> SyntaxTree::named_child(Node node, std::uint32_t index) const {
  std::optional<Node> found;
  any_named_child(node, [&](Node child) {
    // For index 1 the first child sees 1 and the second sees 0 and is taken; the walk stops there,
    // before the wrapped index is read.
    if (index-- == 0) found = child;
    return found.has_value();
  });
  return found;
}

std::uint32_t SyntaxTree::named_child_count(Node node) const {
  std::uint32_t count = 0;
  any_named_child(node, [&](Node) {
    ++count;
    return false;
  });
  return count;
}

std::optional<std::string_view> SyntaxTree::text(Node node) const {
  const TSNode runtime = entry(node).node;
  const std::uint32_t start = ts_node_start_byte(runtime);
  const std::uint32_t end = ts_node_end_byte(runtime);
  // `substr` would throw for a start past the end and silently shorten a range that runs over it.
  if (start > end || end > source_.size()) return std::nullopt;
  const std::string_view text = std::string_view(source_).substr(start, end - start);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool SyntaxTree::in_comment(std::size_t offset) const {
  if (offset >= source_.size()) return false;
  const auto byte = static_cast<std::uint32_t>(offset);
  // A one-byte range asks for the node covering that byte itself: in `x # a` and a newline,
  // offsets 2 to 4 are in the comment and the newline at 5 is not.
  const TSNode node = ts_node_descendant_for_byte_range(table_[0].node, byte, byte + 1);
  return !ts_node_is_null(node) && std::string_view(ts_node_type(node)) == "comment";
}

bool SyntaxTree::text_is(Node node, std::string_view text) const {
  const std::optional<std::string_view> actual = this->text(node);
  return actual && *actual == text;
}

std::optional<Node> SyntaxTree::first_syntax_error() const {
  if (!ts_node_has_error(ts_tree_root_node(tree_.get()))) return std::nullopt;
  // An ERROR node may wrap much of the file from its start: the innermost one of the first
  // is where the text stops parsing.
  std::optional<Node> found;
  for (std::uint32_t position = 0; position < table_.size(); ++position) {
    // An ERROR at 1 ending at 6 with another at 3 ending at 5 gives 3: the inner one replaces the
    // outer, and the scan stops at 5.
    if (found && position >= table_[found->position].end) break;
    const TSNode node = table_[position].node;
    if (ts_node_is_error(node) || ts_node_is_missing(node)) found = Node{position};
  }
  return found;
}

std::vector<Node> SyntaxTree::syntax_errors() const {
  std::vector<Node> errors;
  if (!ts_node_has_error(ts_tree_root_node(tree_.get()))) return errors;
  walk_steps(root(), [&](Node node) {
    const TSNode runtime = entry(node).node;
    if (ts_node_is_error(runtime) || ts_node_is_missing(runtime)) {
      errors.push_back(node);
      // Errors nested in this one are not listed, so the result holds the outermost ones, unlike
      // `first_syntax_error`.
      return WalkStep::SkipChildren;
    }
    // The runtime's flag covers the whole subtree, so parts without errors are passed over
    // unwalked.
    return ts_node_has_error(runtime) ? WalkStep::Continue : WalkStep::SkipChildren;
  });
  return errors;
}

}  // namespace quorvel

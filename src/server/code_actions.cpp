#include "server/code_actions.h"

#include <algorithm>

namespace quorvel::server {
namespace {

// A line of the text without its line break.
struct Line {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The 1-based line `number`, which must exist.
Line line_at(const LineIndex& lines, std::uint32_t number) {
  const std::size_t start = lines.line_start(number - 1);
  return Line{start, lines.line_end(start)};
}

// Whether the byte `offset` lies strictly inside a string literal, where a "#" is text
// and a comment cannot be added.
bool inside_string(const SyntaxTree& tree, std::size_t offset) {
  const auto byte = static_cast<std::uint32_t>(offset);
  TSNode node = ts_node_descendant_for_byte_range(tree.entries()[0].node, byte, byte);
  for (; !ts_node_is_null(node); node = ts_node_parent(node)) {
    if (std::string_view(ts_node_type(node)) == "string" && ts_node_start_byte(node) < byte &&
        byte < ts_node_end_byte(node)) {
      return true;
    }
  }
  return false;
}

// The directive written on `line`, if there is one: a line holds at most one.
const Directive* directive_on(const Suppressions& directives, std::uint32_t line) {
  const std::vector<Directive>& written = directives.directives;
  const auto found = std::ranges::lower_bound(written, line, {}, &Directive::line);
  return found != written.end() && found->line == line ? &*found : nullptr;
}

// The edit that adds `code` to the code list of `directive`, written on `line`.
TextEdit extend_list(std::string_view text, Line line, const Directive& directive,
                     std::string_view code) {
  const std::size_t hash = line.start + directive.column - 1;
  const std::size_t close = text.find(']', text.find('[', hash));
  return TextEdit{close, close, ", " + std::string(code)};
}

std::string line_directive(std::string_view code) {
  return "# quorvel: ignore[" + std::string(code) + "] -- " + std::string(kDirectiveReason);
}

// The edit that writes a new directive for `code` at the end of `line`, after any comment
// there, when the line can take one: a line with a directive of another form reads no
// second one, and a line that ends inside a string or in a backslash continuation takes no
// comment.
std::optional<TextEdit> write_directive(const FixContext& context, std::uint32_t number,
                                        std::string_view code) {
  if (directive_on(context.directives, number)) return std::nullopt;
  const Line line = line_at(context.lines, number);
  const std::string_view text = context.tree.source();
  const std::string_view content = text.substr(line.start, line.end - line.start);
  const std::size_t kept = content.find_last_not_of(" \t\f") + 1;
  const bool commented = kept > 0 && context.tree.in_comment(line.start + kept - 1);
  if (!commented &&
      (content.substr(0, kept).ends_with('\\') || inside_string(context.tree, line.end))) {
    return std::nullopt;
  }
  const std::string gap = kept == 0 ? "" : "  ";
  return TextEdit{line.start + kept, line.end, gap + line_directive(code)};
}

// The bracketed construct spanning several lines that `line` lies in, if any.
std::optional<LineSpan> span_around(FixContext& context, std::uint32_t line) {
  if (!context.spans) context.spans = bracket_spans(context.tree);
  const auto span = std::ranges::lower_bound(*context.spans, line, {}, &LineSpan::last);
  if (span == context.spans->end() || span->first > line) return std::nullopt;
  return *span;
}

bool is_listed_ignore(const Directive* directive) {
  return directive && !directive->whole_file && !directive->scope.all;
}

// Whether the line is a PEP 263 encoding declaration.
bool is_encoding_line(std::string_view content) {
  const std::size_t first = content.find_first_not_of(" \t\f");
  if (first == std::string_view::npos || content[first] != '#') return false;
  return content.find("coding:") != std::string_view::npos ||
         content.find("coding=") != std::string_view::npos;
}

// The 0-based index of the line after the module docstring, or 0 without one.
std::size_t after_docstring(const SyntaxTree& tree) {
  const TSNode root = tree.entries()[0].node;
  for (std::uint32_t i = 0; i < ts_node_named_child_count(root); ++i) {
    const TSNode statement = ts_node_named_child(root, i);
    const std::string_view kind = ts_node_type(statement);
    if (kind == "comment") continue;
    if (kind != "expression_statement" || ts_node_named_child_count(statement) != 1) return 0;
    const std::string_view value = ts_node_type(ts_node_named_child(statement, 0));
    if (value != "string" && value != "concatenated_string") return 0;
    return ts_node_end_point(statement).row + 1;
  }
  return 0;
}

}  // namespace

FixContext fix_context(const SyntaxTree& tree, const LineIndex& lines) {
  return FixContext{.tree = tree, .lines = lines, .directives = scan_directives(tree)};
}

std::optional<TextEdit> ignore_on_line(FixContext& context, std::uint32_t line,
                                       std::string_view code) {
  if (line == 0 || line > context.lines.line_count()) return std::nullopt;
  const std::string_view text = context.tree.source();
  // The line's own directive first, then those of the construct around it, which spreads them.
  if (const Directive* own = directive_on(context.directives, line); is_listed_ignore(own)) {
    return extend_list(text, line_at(context.lines, line), *own, code);
  }
  if (!context.directives.lines.empty()) {
    if (const std::optional<LineSpan> span = span_around(context, line)) {
      const std::vector<Directive>& written = context.directives.directives;
      for (auto directive = std::ranges::lower_bound(written, span->first, {}, &Directive::line);
           directive != written.end() && directive->line <= span->last; ++directive) {
        if (is_listed_ignore(&*directive)) {
          return extend_list(text, line_at(context.lines, directive->line), *directive, code);
        }
      }
    }
  }
  if (auto edit = write_directive(context, line, code)) return edit;
  if (const std::optional<LineSpan> span = span_around(context, line)) {
    for (std::uint32_t number = span->first; number <= span->last; ++number) {
      if (number == line) continue;
      if (auto edit = write_directive(context, number, code)) return edit;
    }
  }
  return std::nullopt;
}

TextEdit ignore_in_file(const FixContext& context, std::string_view code) {
  const std::string_view text = context.tree.source();
  for (const Directive& directive : context.directives.directives) {
    if (directive.whole_file && !directive.scope.all) {
      return extend_list(text, line_at(context.lines, directive.line), directive, code);
    }
  }
  const auto content = [&](std::size_t index) {
    const Line line = line_at(context.lines, static_cast<std::uint32_t>(index + 1));
    return text.substr(line.start, line.end - line.start);
  };
  const std::size_t count = context.lines.line_count();
  std::size_t after = 0;
  if (content(0).starts_with("#!")) after = 1;
  if (after < count && after <= 1 && is_encoding_line(content(after))) ++after;
  after = std::max(after, after_docstring(context.tree));
  const std::size_t feed = text.find('\n');
  const std::string line_break =
      feed != std::string_view::npos && feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
  const std::string directive = "# quorvel: ignore-file[" + std::string(code) + "] -- " +
                                std::string(kDirectiveReason) + line_break;
  if (after < count) {
    const std::size_t start = context.lines.line_start(after);
    return TextEdit{start, start, directive};
  }
  // A docstring on the last line, with no line break after it: the directive starts a line
  // of its own.
  return TextEdit{text.size(), text.size(), line_break + directive};
}

}  // namespace quorvel::server

#include "server/code_actions.h"

#include <algorithm>
#include <vector>

#include "engine/suppress.h"

namespace quorvel::server {
namespace {

// A line of the text without its line feed and the carriage return before it.
struct Line {
  std::size_t start = 0;
  std::size_t end = 0;
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t stop = feed == std::string_view::npos ? text.size() : feed;
    const std::size_t end = stop > start && text[stop - 1] == '\r' ? stop - 1 : stop;
    lines.push_back(Line{start, end});
    if (feed == std::string_view::npos) return lines;
    start = feed + 1;
  }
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

// The edit that adds `code` to the code list of the directive on `line`, when it has a
// listed `ignore-file` directive (`file_scope`) or a listed `ignore` directive.
std::optional<TextEdit> extend_list(std::string_view text, Line line, std::string_view code,
                                    bool file_scope) {
  const std::string_view content = text.substr(line.start, line.end - line.start);
  const std::size_t hash = content.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const Suppressions read = scan_directives(content);
  const bool listed = file_scope ? read.file && !read.file->all
                                 : !read.lines.empty() && !read.lines.begin()->second.scope.all;
  if (!listed) return std::nullopt;
  const std::size_t close = content.find(']', content.find('[', hash));
  return TextEdit{line.start + close, line.start + close, ", " + std::string(code)};
}

std::string line_directive(std::string_view code) {
  return "# quorvel: ignore[" + std::string(code) + "] -- " + std::string(kDirectiveReason);
}

// The edit that writes a new directive for `code` on `line`, when the line can take one:
// at its end when it has no comment, or in front of its comment, whose text then follows
// the directive's reason.
std::optional<TextEdit> write_directive(const SyntaxTree& tree, Line line, std::string_view code) {
  const std::string_view text = tree.source();
  const std::string_view content = text.substr(line.start, line.end - line.start);
  const std::size_t hash = content.find('#');
  if (hash != std::string_view::npos) {
    if (inside_string(tree, line.start + hash)) return std::nullopt;
    const Suppressions read = scan_directives(content);
    if (read.file || !read.lines.empty()) return std::nullopt;
    const std::size_t at = line.start + hash;
    return TextEdit{at, at, line_directive(code) + "  "};
  }
  const std::string_view code_part = content.substr(0, content.find_last_not_of(" \t\f") + 1);
  if (code_part.ends_with('\\') || inside_string(tree, line.end)) return std::nullopt;
  const std::string gap = code_part.empty() ? "" : "  ";
  const std::size_t at = line.start + code_part.size();
  return TextEdit{at, line.end, gap + line_directive(code)};
}

// A code no rule has, naming line `number` in `covering_lines`.
std::string probe_code(std::uint32_t number) {
  std::string code = "#";
  code += std::to_string(number);
  return code;
}

// The lines whose `ignore` directive covers `line`: the line itself first, then the other
// lines of the bracketed construct around it, in order. The directive reader's own
// spreading decides, by giving every line a directive of a code of its own.
std::vector<std::uint32_t> covering_lines(const SyntaxTree& tree, std::size_t line_count,
                                          std::uint32_t line) {
  Suppressions probe;
  for (std::uint32_t number = 1; number <= line_count; ++number) {
    probe.lines[number] = LineRun{number, Scope{false, {probe_code(number)}}};
  }
  spread_over_spans(probe, tree);
  std::vector<std::uint32_t> lines{line};
  for (std::uint32_t number = 1; number <= line_count; ++number) {
    if (number != line && covers(probe, line, probe_code(number))) {
      lines.push_back(number);
    }
  }
  return lines;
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

std::optional<TextEdit> ignore_on_line(const SyntaxTree& tree, std::uint32_t line,
                                       std::string_view code) {
  const std::string_view text = tree.source();
  const std::vector<Line> lines = split_lines(text);
  if (line == 0 || line > lines.size()) return std::nullopt;
  const std::vector<std::uint32_t> candidates = covering_lines(tree, lines.size(), line);
  for (const std::uint32_t candidate : candidates) {
    if (auto edit = extend_list(text, lines[candidate - 1], code, false)) return edit;
  }
  for (const std::uint32_t candidate : candidates) {
    if (auto edit = write_directive(tree, lines[candidate - 1], code)) return edit;
  }
  return std::nullopt;
}

TextEdit ignore_in_file(const SyntaxTree& tree, std::string_view code) {
  const std::string_view text = tree.source();
  const std::vector<Line> lines = split_lines(text);
  for (const Line& line : lines) {
    if (auto edit = extend_list(text, line, code, true)) return *edit;
  }
  const auto content = [&](std::size_t index) {
    return text.substr(lines[index].start, lines[index].end - lines[index].start);
  };
  std::size_t after = 0;
  if (content(0).starts_with("#!")) after = 1;
  if (after < lines.size() && after <= 1 && is_encoding_line(content(after))) ++after;
  after = std::max(after, after_docstring(tree));
  const std::size_t feed = text.find('\n');
  const std::string line_break =
      feed != std::string_view::npos && feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
  const std::string directive = "# quorvel: ignore-file[" + std::string(code) + "] -- " +
                                std::string(kDirectiveReason) + line_break;
  if (after < lines.size()) return TextEdit{lines[after].start, lines[after].start, directive};
  // A docstring on the last line, with no line break after it: the directive starts a line
  // of its own.
  return TextEdit{text.size(), text.size(), line_break + directive};
}

}  // namespace quorvel::server

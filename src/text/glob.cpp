#include "text/glob.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "text/utf8.h"

namespace quorvel {
namespace {

using Kind = GlobToken::Kind;
using Sequence = std::vector<GlobToken>;

// Brace expansion multiplies alternatives; a pattern past this is surely a mistake.
constexpr std::size_t kMaxAlternatives = 4096;
// Steps that brace expansion may write beyond one per byte of the pattern, so that compile
// time and memory stay linear in its length whatever its braces.
constexpr std::size_t kMaxExpansion = std::size_t{1} << 21;

constexpr std::uint32_t kSlash = '/';

bool is_char(const GlobToken& token, std::uint32_t code) {
  return token.kind == Kind::Char && token.code == code;
}

// Reads a character class whose "[" has been consumed; `rest` is left after its "]".
Result<CharClass> parse_class(std::string_view& rest) {
  CharClass token;
  if (!rest.empty() && (rest.front() == '!' || rest.front() == '^')) {
    token.negated = true;
    rest.remove_prefix(1);
  }
  const auto next_member = [&]() -> Result<std::uint32_t> {
    if (rest.front() == '\\') {
      rest.remove_prefix(1);
      if (rest.empty()) return fail("unclosed character class");
    }
    const DecodedChar c = decode_char(rest);
    rest.remove_prefix(c.length);
    return c.code;
  };
  bool first = true;
  for (;;) {
    if (rest.empty()) return fail("unclosed character class");
    // A "]" first in the class is a member, not its end.
    if (rest.front() == ']' && !first) {
      rest.remove_prefix(1);
      return token;
    }
    first = false;
    const char* member_start = rest.data();
    Result<std::uint32_t> low = next_member();
    if (!low) return std::unexpected(std::move(low.error()));
    std::uint32_t high = *low;
    if (rest.size() >= 2 && rest.front() == '-' && rest[1] != ']') {
      rest.remove_prefix(1);
      Result<std::uint32_t> end = next_member();
      if (!end) return std::unexpected(std::move(end.error()));
      high = *end;
      if (high < *low) {
        return fail("invalid range " + std::string(member_start, static_cast<std::size_t>(
                                                                     rest.data() - member_start)));
      }
    }
    token.ranges.emplace_back(*low, high);
  }
}

// Gives a run of stars its meaning, which depends on whether it is a whole component.
Sequence resolve_double_stars(Sequence tokens) {
  // Most patterns have no run of stars, and a long one is then not copied.
  if (std::ranges::none_of(tokens, [](const GlobToken& t) { return t.kind == Kind::DoubleStar; })) {
    return tokens;
  }
  Sequence out;
  out.reserve(tokens.size() + 1);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Kind::DoubleStar) {
      out.push_back(tokens[i]);
      continue;
    }
    const bool at_start = i == 0;
    const bool at_end = i + 1 == tokens.size();
    const bool after_slash = !at_start && is_char(tokens[i - 1], kSlash);
    const bool before_slash = !at_end && is_char(tokens[i + 1], kSlash);
    if (!(at_start || after_slash) || !(at_end || before_slash)) {
      out.push_back({.kind = Kind::Star});
    } else if (at_end) {
      out.push_back({.kind = Kind::AnyRun});
    } else {
      // "**/" at the start or after a "/": zero or more whole directories, that is
      // nothing or any run ending in the "/" that follows.
      out.push_back({.kind = Kind::OptDirs});
      out.push_back({.kind = Kind::AnyRun});
    }
  }
  return out;
}

// The longest run of consecutive ASCII characters the tokens require. Paths are compared
// decoded, and only the byte itself decodes to an ASCII character (anything undecodable
// becomes a value above Unicode), so every match holds the run's bytes as they stand.
std::string longest_ascii_run(const Sequence& tokens) {
  std::size_t longest_start = 0, longest_length = 0, run_start = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const GlobToken& token = tokens[i];
    if (token.kind == Kind::OptDirs) {
      // The run and the "/" after it may be skipped: nothing from here to past them is required.
      i += 2;
      run_start = i + 1;
      continue;
    }
    if (token.kind == Kind::Char && token.code < 0x80) {
      if (i + 1 - run_start > longest_length) {
        longest_start = run_start;
        longest_length = i + 1 - run_start;
      }
    } else {
      run_start = i + 1;
    }
  }
  std::string longest;
  longest.reserve(longest_length);
  for (std::size_t i = longest_start; i < longest_start + longest_length; ++i) {
    longest += static_cast<char>(tokens[i].code);
  }
  return longest;
}

// Expands braces while reading a pattern, counting the steps written so that a pattern
// whose expansion would outgrow the budget is refused before it is built.
class BraceExpansion {
 public:
  // Without braces, the pattern's one sequence has at most a token per byte.
  explicit BraceExpansion(std::size_t pattern_size) : budget_(pattern_size + kMaxExpansion) {
    current_.front().reserve(pattern_size);
  }

  Result<void> append(GlobToken token) {
    if (!spend(current_.size())) return too_large();
    for (Sequence& sequence : current_) sequence.push_back(token);
    return {};
  }

  Result<void> open() {
    if (!spend(1)) return too_large();
    frames_.push_back({std::move(current_), {}});
    current_.assign(1, {});
    return {};
  }

  bool in_braces() const { return !frames_.empty(); }

  Result<void> next_alternative() {
    if (!spend(current_.size() + 1)) return too_large();
    std::ranges::move(current_, std::back_inserter(frames_.back().alternatives));
    current_.assign(1, {});
    return {};
  }

  Result<void> close() {
    BraceFrame frame = std::move(frames_.back());
    frames_.pop_back();
    if (!spend(current_.size())) return too_large();
    std::ranges::move(current_, std::back_inserter(frame.alternatives));
    if (frame.prefix.size() * frame.alternatives.size() > kMaxAlternatives) {
      return fail("braces expand to more than " + std::to_string(kMaxAlternatives) +
                  " alternatives");
    }
    std::size_t head_steps = 0, tail_steps = 0;
    for (const Sequence& head : frame.prefix) head_steps += head.size();
    for (const Sequence& tail : frame.alternatives) tail_steps += tail.size();
    const std::size_t joined_steps = head_steps * frame.alternatives.size() +
                                     tail_steps * frame.prefix.size() +
                                     frame.prefix.size() * frame.alternatives.size();
    if (!spend(frame.prefix.size() + frame.alternatives.size()) || !spend(joined_steps)) {
      return too_large();
    }
    current_.clear();
    for (const Sequence& head : frame.prefix) {
      for (const Sequence& tail : frame.alternatives) {
        Sequence joined;
        joined.reserve(head.size() + tail.size());
        joined.insert(joined.end(), head.begin(), head.end());
        joined.insert(joined.end(), tail.begin(), tail.end());
        current_.push_back(std::move(joined));
      }
    }
    return {};
  }

  std::vector<Sequence>& alternatives() { return current_; }

 private:
  // One level of braces: the expansions before the "{" and the alternatives completed so far.
  struct BraceFrame {
    std::vector<Sequence> prefix;
    std::vector<Sequence> alternatives;
  };

  bool spend(std::size_t steps) {
    if (steps > budget_ - spent_) return false;
    spent_ += steps;
    return true;
  }

  std::unexpected<Error> too_large() const {
    return fail("braces expand to more than " + std::to_string(budget_) + " steps");
  }

  std::size_t budget_;
  std::size_t spent_ = 0;
  std::vector<Sequence> current_ = std::vector<Sequence>(1);
  std::vector<BraceFrame> frames_;
};

}  // namespace

Result<Glob> compile_glob(std::string_view pattern, GlobSyntax syntax) {
  Glob glob{.alternatives = {}, .star_crosses_separator = syntax.star_crosses_separator};
  BraceExpansion expansion(pattern.size());
  std::string_view rest = pattern;
  while (!rest.empty()) {
    const char c = rest.front();
    Result<void> step;
    if (c == '*') {
      const std::size_t run = std::min(rest.find_first_not_of('*'), rest.size());
      rest.remove_prefix(run);
      step = expansion.append({.kind = run >= 2 ? Kind::DoubleStar : Kind::Star});
    } else if (c == '?') {
      rest.remove_prefix(1);
      step = expansion.append({.kind = Kind::Any});
    } else if (c == '[') {
      rest.remove_prefix(1);
      Result<CharClass> parsed = parse_class(rest);
      if (!parsed) return std::unexpected(std::move(parsed.error()));
      glob.classes.push_back(std::move(*parsed));
      step = expansion.append(
          {.kind = Kind::Class, .code = static_cast<std::uint32_t>(glob.classes.size() - 1)});
    } else if (c == '\\') {
      rest.remove_prefix(1);
      if (rest.empty()) return fail("dangling backslash at the end of the pattern");
      const DecodedChar escaped = decode_char(rest);
      rest.remove_prefix(escaped.length);
      step = expansion.append({.kind = Kind::Char, .code = escaped.code});
    } else if (syntax.braces && c == '{') {
      rest.remove_prefix(1);
      step = expansion.open();
    } else if (syntax.braces && c == ',' && expansion.in_braces()) {
      rest.remove_prefix(1);
      step = expansion.next_alternative();
    } else if (syntax.braces && c == '}') {
      if (!expansion.in_braces()) return fail("unmatched '}' (write \\} for a literal brace)");
      rest.remove_prefix(1);
      step = expansion.close();
    } else {
      const DecodedChar literal = decode_char(rest);
      rest.remove_prefix(literal.length);
      step = expansion.append({.kind = Kind::Char, .code = literal.code});
    }
    if (!step) return std::unexpected(std::move(step.error()));
  }
  if (expansion.in_braces()) return fail("unclosed '{'");

  for (Sequence& sequence : expansion.alternatives()) {
    glob.alternatives.push_back(resolve_double_stars(std::move(sequence)));
    glob.required_text.push_back(longest_ascii_run(glob.alternatives.back()));
  }
  return glob;
}

namespace {

bool in_class(const CharClass& members, std::uint32_t code) {
  const bool member = std::ranges::any_of(members.ranges, [&](const auto& range) {
    return range.first <= code && code <= range.second;
  });
  return member != members.negated;
}

// Follows the steps that consume nothing: every run may be empty, and an optional
// directory prefix may be skipped whole.
void close_over_empty_steps(const Sequence& tokens, std::vector<char>& active) {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!active[i]) continue;
    switch (tokens[i].kind) {
      case Kind::OptDirs:
        active[i + 1] = 1;
        active[i + 3] = 1;
        break;
      case Kind::Star:
      case Kind::AnyRun:
        active[i + 1] = 1;
        break;
      default:
        break;
    }
  }
}

// Simulates the pattern as an automaton whose states are token positions, so that
// matching takes time proportional to pattern length times path length.
bool sequence_matches(const Sequence& tokens, const std::vector<CharClass>& classes, bool crosses,
                      std::string_view path) {
  std::vector<char> active(tokens.size() + 1, 0), next(tokens.size() + 1, 0);
  active[0] = 1;
  close_over_empty_steps(tokens, active);
  while (!path.empty()) {
    const DecodedChar c = decode_char(path);
    path.remove_prefix(c.length);
    const bool separator = c.code == kSlash;
    std::ranges::fill(next, 0);
    bool any = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (!active[i]) continue;
      const GlobToken& token = tokens[i];
      bool advance = false, stay = false;
      switch (token.kind) {
        case Kind::Char:
          advance = token.code == c.code;
          break;
        case Kind::Any:
          advance = crosses || !separator;
          break;
        case Kind::Class:
          advance = (crosses || !separator) && in_class(classes[token.code], c.code);
          break;
        case Kind::Star:
          stay = crosses || !separator;
          break;
        case Kind::AnyRun:
          stay = true;
          break;
        case Kind::OptDirs:
        case Kind::DoubleStar:
          break;
      }
      if (advance) next[i + 1] = 1;
      if (stay) next[i] = 1;
      any = any || advance || stay;
    }
    if (!any) return false;
    close_over_empty_steps(tokens, next);
    active.swap(next);
  }
  return active[tokens.size()] != 0;
}

}  // namespace

std::string glob_literal(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    if (std::string_view("*?[]{},\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

bool glob_matches(const Glob& glob, std::string_view path) {
  for (std::size_t i = 0; i < glob.alternatives.size(); ++i) {
    if (i < glob.required_text.size() && !path.contains(glob.required_text[i])) continue;
    if (sequence_matches(glob.alternatives[i], glob.classes, glob.star_crosses_separator, path)) {
      return true;
    }
  }
  return false;
}

Result<GlobSet> compile_glob_set(const std::vector<std::string>& patterns) {
  GlobSet set;
  for (const std::string& pattern : patterns) {
    Result<Glob> glob = compile_glob(pattern);
    if (!glob) return fail("invalid glob " + pattern + ": " + glob.error().text());
    set.globs.push_back(std::move(*glob));
  }
  return set;
}

bool matches_any(const GlobSet& set, std::string_view path) {
  return std::ranges::any_of(set.globs, [&](const Glob& glob) { return glob_matches(glob, path); });
}

}  // namespace quorvel

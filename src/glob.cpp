#include "glob.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "utf8.h"

namespace quorvel {
namespace {

using Kind = GlobToken::Kind;
using Sequence = std::vector<GlobToken>;

// Brace expansion multiplies alternatives; a pattern past this is surely a mistake.
constexpr std::size_t kMaxAlternatives = 4096;

constexpr std::uint32_t kSlash = '/';

bool is_char(const GlobToken& token, std::uint32_t code) {
  return token.kind == Kind::Char && token.code == code;
}

// Reads a character class whose "[" has been consumed; `rest` is left after its "]".
Result<GlobToken> parse_class(std::string_view& rest) {
  GlobToken token{.kind = Kind::Class};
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
Sequence resolve_double_stars(const Sequence& tokens) {
  Sequence out;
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

// One level of braces while expanding: the expansions before the "{", the alternatives
// completed so far, and the expansions of the alternative being read.
struct BraceFrame {
  std::vector<Sequence> prefix;
  std::vector<Sequence> alternatives;
};

}  // namespace

namespace {

// The longest run of consecutive ASCII characters the tokens require. Paths are compared
// decoded, and only the byte itself decodes to an ASCII character (anything undecodable
// becomes a value above Unicode), so every match holds the run's bytes as they stand.
std::string longest_ascii_run(const Sequence& tokens) {
  std::string longest, run;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const GlobToken& token = tokens[i];
    if (token.kind == Kind::OptDirs) {
      // The run and the "/" after it may be skipped: nothing from here to past them is required.
      run.clear();
      i += 2;
      continue;
    }
    if (token.kind == Kind::Char && token.code < 0x80) {
      run += static_cast<char>(token.code);
      if (run.size() > longest.size()) longest = run;
    } else {
      run.clear();
    }
  }
  return longest;
}

}  // namespace

Result<Glob> compile_glob(std::string_view pattern, GlobSyntax syntax) {
  std::vector<Sequence> current(1);
  std::vector<BraceFrame> frames;
  const auto append = [&](const GlobToken& token) {
    for (Sequence& sequence : current) sequence.push_back(token);
  };

  std::string_view rest = pattern;
  while (!rest.empty()) {
    const char c = rest.front();
    if (c == '*') {
      const std::size_t run = std::min(rest.find_first_not_of('*'), rest.size());
      rest.remove_prefix(run);
      append({.kind = run >= 2 ? Kind::DoubleStar : Kind::Star});
    } else if (c == '?') {
      rest.remove_prefix(1);
      append({.kind = Kind::Any});
    } else if (c == '[') {
      rest.remove_prefix(1);
      Result<GlobToken> token = parse_class(rest);
      if (!token) return std::unexpected(std::move(token.error()));
      append(*token);
    } else if (c == '\\') {
      rest.remove_prefix(1);
      if (rest.empty()) return fail("dangling backslash at the end of the pattern");
      const DecodedChar escaped = decode_char(rest);
      rest.remove_prefix(escaped.length);
      append({.kind = Kind::Char, .code = escaped.code});
    } else if (syntax.braces && c == '{') {
      rest.remove_prefix(1);
      frames.push_back({std::move(current), {}});
      current.assign(1, {});
    } else if (syntax.braces && c == ',' && !frames.empty()) {
      rest.remove_prefix(1);
      std::ranges::move(current, std::back_inserter(frames.back().alternatives));
      current.assign(1, {});
    } else if (syntax.braces && c == '}') {
      if (frames.empty()) return fail("unmatched '}' (write \\} for a literal brace)");
      rest.remove_prefix(1);
      BraceFrame frame = std::move(frames.back());
      frames.pop_back();
      std::ranges::move(current, std::back_inserter(frame.alternatives));
      if (frame.prefix.size() * frame.alternatives.size() > kMaxAlternatives) {
        return fail("braces expand to more than " + std::to_string(kMaxAlternatives) +
                    " alternatives");
      }
      current.clear();
      for (const Sequence& head : frame.prefix) {
        for (const Sequence& tail : frame.alternatives) {
          Sequence joined = head;
          joined.insert(joined.end(), tail.begin(), tail.end());
          current.push_back(std::move(joined));
        }
      }
    } else {
      const DecodedChar literal = decode_char(rest);
      rest.remove_prefix(literal.length);
      append({.kind = Kind::Char, .code = literal.code});
    }
  }
  if (!frames.empty()) return fail("unclosed '{'");

  Glob glob{.alternatives = {}, .star_crosses_separator = syntax.star_crosses_separator};
  for (const Sequence& sequence : current) {
    glob.alternatives.push_back(resolve_double_stars(sequence));
    glob.required_text.push_back(longest_ascii_run(glob.alternatives.back()));
  }
  return glob;
}

namespace {

bool in_class(const GlobToken& token, std::uint32_t code) {
  const bool member = std::ranges::any_of(
      token.ranges, [&](const auto& range) { return range.first <= code && code <= range.second; });
  return member != token.negated;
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
bool sequence_matches(const Sequence& tokens, bool crosses, std::string_view path) {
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
          advance = (crosses || !separator) && in_class(token, c.code);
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

bool glob_matches(const Glob& glob, std::string_view path) {
  for (std::size_t i = 0; i < glob.alternatives.size(); ++i) {
    if (i < glob.required_text.size() && !path.contains(glob.required_text[i])) continue;
    if (sequence_matches(glob.alternatives[i], glob.star_crosses_separator, path)) return true;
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

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quorvel {

// The dialect details on which the configuration globs and ignore-file patterns differ.
struct GlobSyntax {
  bool star_crosses_separator = true;  // whether `*`, `?` and classes also match "/"
  bool braces = true;                  // whether `{a,b}` is an alternation or literal text
};

// A bracketed set of characters.
struct CharClass {
  bool negated = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {};
};

// One step of a compiled pattern. Steps are copied into every alternative that braces give
// them, so they stay small: a class keeps only its position among the pattern's classes.
struct GlobToken {
  enum class Kind : std::uint8_t {
    Char,        // exactly `code`
    Any,         // one character
    Class,       // one character of the class at index `code`
    Star,        // any run of characters
    AnyRun,      // any run of characters, "/" included whatever the syntax
    OptDirs,     // a leading or inner "**/": skips itself and the AnyRun and "/" after it, or
                 // goes on into them
    DoubleStar,  // "**" before it is resolved; never left in a compiled pattern
  };
  Kind kind;
  std::uint32_t code = 0;
};

// A compiled pattern: its braces expanded into alternatives, each a flat token list.
struct Glob {
  std::vector<std::vector<GlobToken>> alternatives;
  std::vector<CharClass> classes = {};
  bool star_crosses_separator = true;
  // For each alternative, ASCII text that every path it matches contains, checked before
  // the full match: most paths are turned away by one search.
  std::vector<std::string> required_text = {};
};

// Compiles `pattern`, or describes why it is malformed.
Result<Glob> compile_glob(std::string_view pattern, GlobSyntax syntax = {});

// Whether `glob` matches the whole of `path`, compared character by character.
bool glob_matches(const Glob& glob, std::string_view path);

// A pattern that matches exactly `text`: its wildcards, brackets, braces, commas and
// backslashes escaped.
std::string glob_literal(std::string_view text);

// A list of patterns compiled together.
struct GlobSet {
  std::vector<Glob> globs;
};

// Compiles every pattern in order; the first that fails gives "invalid glob {}: {}".
Result<GlobSet> compile_glob_set(const std::vector<std::string>& patterns);

// Whether any pattern of `set` matches `path`.
bool matches_any(const GlobSet& set, std::string_view path);

}  // namespace quorvel

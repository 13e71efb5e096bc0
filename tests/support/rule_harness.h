#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "rules/rule.h"

namespace quorvel::testing {

// Lints `source` with `rule` alone, switched on unless `config` turns it off, and returns each
// finding as "line:column CODE".
std::vector<std::string> findings_of(const Rule& rule, std::string_view source,
                                     const Config& config = default_config());

// As findings_of, with the message: "line:column CODE message".
std::vector<std::string> messages_of(const Rule& rule, std::string_view source,
                                     const Config& config = default_config());

// The expectations written in a fixture as trailing "# expect: CODE" or "# expect: CODE@column"
// comments (several separated by commas), as "line:column CODE" or "line CODE".
std::vector<std::string> expectations_in(std::string_view source);

// `findings_of` in the shape of `expectations_in`: the column is dropped for expectations
// that do not name one.
std::vector<std::string> match_shape(const std::vector<std::string>& findings,
                                     const std::vector<std::string>& expectations);

// The lines of `source` that contain `marker`, as "line CODE" in the shape of `expectations_in`:
// how a document's examples mark where a finding is reported.
std::vector<std::string> marked_lines(std::string_view source, std::string_view marker,
                                      std::string_view code);

// `source` with every "# quorvel:" directive turned into an ordinary comment, to see where a
// finding that a directive suppresses is reported.
std::string without_directives(std::string_view source);

// The fenced code blocks of a Markdown document.
struct CodeBlock {
  std::string heading;   // the nearest "#" heading above the block, without the hashes
  std::string language;  // the word after the opening fence
  std::string code;
};
std::vector<CodeBlock> code_blocks(std::string_view markdown);

// How a rule's document examples are checked: the Python blocks of each section are linted
// with the rule alone. A block outside "Suppression" is reported on exactly the lines marked
// "# CODE fires here" or "# and here", and a "Positive example" or "Positive examples" block
// marks at least one. A "Suppression" block that holds a test reports nothing, and reports
// something once its directives are made plain comments. `positive`, when given, checks the
// positive blocks in place of their marks, for a rule whose mark cannot sit on the reported
// line. Returns the sections whose blocks were checked.
std::set<std::string> check_document_examples(
    const Rule& rule, const std::function<void(const CodeBlock&)>& positive = nullptr);

// Whether a document section holds its rule's positive examples.
bool is_positive_section(std::string_view heading);

// The 1-based line of `text` on which `marker` first occurs, or 0 when it does not occur.
std::size_t line_of(std::string_view text, std::string_view marker);

// The text of a file in the source tree's tests/fixtures directory.
std::string read_fixture(std::string_view name);

}  // namespace quorvel::testing

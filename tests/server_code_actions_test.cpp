#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "engine/lint.h"
#include "rules/registry.h"
#include "server/code_actions.h"

namespace quorvel::server {
namespace {

constexpr const char* kSleep = "import time\n\n\ndef test_a():\n";

// A source, the finding to silence (`line` 0: in the whole file) and the source after the
// quick fix, or none when no line can take a directive.
struct FixCase {
  std::string source;
  std::uint32_t line;
  std::string code;
  std::optional<std::string> fixed;
};

const std::vector<FixCase> kFixCases = {
    {std::string(kSleep) + "    time.sleep(1)\n", 5, "QV002",
     std::string(kSleep) + "    time.sleep(1)  # quorvel: ignore[QV002] -- <reason>\n"},
    // A directive for another rule is extended rather than hidden behind a second one.
    {std::string(kSleep) + "    time.sleep(1)  # quorvel: ignore[QV001] -- flaky\n", 5, "QV002",
     std::string(kSleep) + "    time.sleep(1)  # quorvel: ignore[QV001, QV002] -- flaky\n"},
    // The directive follows a comment already on the line, which keeps its place: another
    // tool's pragma may have to start the comment.
    {std::string(kSleep) + "    time.sleep(1)  # wait \n", 5, "QV002",
     std::string(kSleep) + "    time.sleep(1)  # wait  # quorvel: ignore[QV002] -- <reason>\n"},
    {std::string(kSleep) + "    x: int = time.sleep(1)  # type: ignore[assignment]\n", 5, "QV002",
     std::string(kSleep) +
         "    x: int = time.sleep(1)  # type: ignore[assignment]  # quorvel: ignore[QV002] -- "
         "<reason>\n"},
    // A comment ending in a backslash continues no line.
    {std::string(kSleep) + "    time.sleep(1)  # in C:\\\n", 5, "QV002",
     std::string(kSleep) + "    time.sleep(1)  # in C:\\  # quorvel: ignore[QV002] -- <reason>\n"},
    // A directive after another comment is extended.
    {std::string(kSleep) + "    time.sleep(1)  # noqa  # quorvel: ignore[QV001] -- flaky\n", 5,
     "QV002",
     std::string(kSleep) + "    time.sleep(1)  # noqa  # quorvel: ignore[QV001, QV002] -- flaky\n"},
    // The line ends inside a string: the call's closing line covers it.
    {std::string(kSleep) + "    time.sleep(1, \"\"\"a\nb\"\"\")\n", 5, "QV002",
     std::string(kSleep) +
         "    time.sleep(1, \"\"\"a\nb\"\"\")  # quorvel: ignore[QV002] -- <reason>\n"},
    // Its first "#" is inside a string.
    {std::string(kSleep) + "    time.sleep('#', (\n        1))\n", 5, "QV002",
     std::string(kSleep) +
         "    time.sleep('#', (  # quorvel: ignore[QV002] -- <reason>\n        1))\n"},
    // A line holding a directive of another form reads no second one; the construct's other
    // line takes it.
    {std::string(kSleep) + "    time.sleep(  # quorvel: ignore-file[QV001]\n        1)\n", 5,
     "QV002",
     std::string(kSleep) +
         "    time.sleep(  # quorvel: ignore-file[QV001]\n        1)  # quorvel: ignore[QV002] -- "
         "<reason>\n"},
    // An existing directive on the closing line of the call is extended.
    {std::string(kSleep) + "    time.sleep(\n        1)  # quorvel: ignore[QV001]\n", 5, "QV002",
     std::string(kSleep) + "    time.sleep(\n        1)  # quorvel: ignore[QV001, QV002]\n"},
    // A backslash continuation takes no comment, and spreads no directive.
    {std::string(kSleep) + "    time.sleep(1) if True else \\\n        None\n", 5, "QV002",
     std::nullopt},
    {std::string(kSleep) + "    time.sleep(1)\n", 0, "QV002",
     "# quorvel: ignore-file[QV002] -- <reason>\n" + std::string(kSleep) + "    time.sleep(1)\n"},
    {"#!/usr/bin/env python\n# -*- coding: utf-8 -*-\n\"\"\"Tests.\n\nMore.\n\"\"\"\n" +
         std::string(kSleep) + "    time.sleep(1)\n",
     0, "QV002",
     "#!/usr/bin/env python\n# -*- coding: utf-8 -*-\n\"\"\"Tests.\n\nMore.\n\"\"\"\n"
     "# quorvel: ignore-file[QV002] -- <reason>\n" +
         std::string(kSleep) + "    time.sleep(1)\n"},
    {"# quorvel: ignore-file[QV001] -- slow\r\nimport time\r\ndef test_a():\r\n"
     "    time.sleep(1)\r\n",
     0, "QV002",
     "# quorvel: ignore-file[QV001, QV002] -- slow\r\nimport time\r\ndef test_a():\r\n"
     "    time.sleep(1)\r\n"},
    {"\"\"\"Tests.\"\"\"\r\nimport time\r\ndef test_a():\r\n    time.sleep(1)\r\n", 0, "QV002",
     "\"\"\"Tests.\"\"\"\r\n# quorvel: ignore-file[QV002] -- <reason>\r\nimport time\r\n"
     "def test_a():\r\n    time.sleep(1)\r\n"},
};

bool reports(const std::string& source, std::uint32_t line, const std::string& code) {
  const std::vector<Finding> findings =
      lint_source("test_fix.py", source, default_config(), rule_registry());
  return std::ranges::any_of(findings, [&](const Finding& finding) {
    return finding.code == code && (line == 0 || finding.line == line);
  });
}

TEST(ServerCodeActions, DirectivesGoWhereTheyCoverTheFindingAndSilenceIt) {
  for (const FixCase& c : kFixCases) {
    ASSERT_TRUE(reports(c.source, c.line, c.code)) << c.source;
    Result<SyntaxTree> tree = SyntaxTree::parse(c.source);
    ASSERT_TRUE(tree);
    const LineIndex lines(c.source);
    FixContext context = fix_context(*tree, lines);
    std::optional<TextEdit> edit =
        c.line == 0 ? ignore_in_file(context, c.code) : ignore_on_line(context, c.line, c.code);
    ASSERT_EQ(edit.has_value(), c.fixed.has_value()) << c.source;
    if (!edit) continue;
    std::string fixed = c.source;
    fixed.replace(edit->start, edit->end - edit->start, edit->text);
    EXPECT_EQ(fixed, *c.fixed);
    EXPECT_FALSE(reports(fixed, c.line, c.code)) << fixed;
  }
}

}  // namespace
}  // namespace quorvel::server

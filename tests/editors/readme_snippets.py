"""The code blocks of README.md's "Editors" section, each with the paragraph that introduces it."""

import re
from pathlib import Path

_BLOCK = re.compile(r"^```(\w+)\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def editor_snippets(readme: Path) -> list[tuple[str, str, str]]:
    """(introduction, language, code) for each fenced block of the section, in order."""
    text = readme.read_text(encoding="utf-8")
    start = text.index("\n## Editors\n")
    end = text.index("\n## ", start + 1)
    section = text[start:end]
    snippets = []
    position = 0
    for block in _BLOCK.finditer(section):
        before = section[position : block.start()].strip()
        introduction = before.split("\n\n")[-1]
        snippets.append((introduction, block.group(1), block.group(2)))
        position = block.end()
    return snippets


def snippet(readme: Path, language: str, introduced_by: str) -> str:
    """The one block in `language` whose introduction starts with `introduced_by`."""
    found = [
        code
        for introduction, lang, code in editor_snippets(readme)
        if lang == language and introduction.startswith(introduced_by)
    ]
    if len(found) != 1:
        raise LookupError(
            f"README.md's Editors section has {len(found)} {language} blocks introduced by "
            f"{introduced_by!r}"
        )
    return found[0]

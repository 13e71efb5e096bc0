"""Fails when a source of src/ includes a header of a stage above its own.

The stage folders are layers: each may include its own folder and the folders below it,
never one above or beside it, so that no two stages depend on each other. Run with the
repository's root; prints each offending include as FILE:LINE: FOLDER includes FOLDER.
"""

import re
import sys
from pathlib import Path

# Lowest first; folders on one line are siblings, which include neither each other.
LAYERS = [
    ["base"],
    ["text"],
    ["syntax"],
    ["rules"],
    ["config"],
    ["discovery", "cache"],
    ["engine"],
    ["filters"],
    ["reports"],
    ["docs", "suggest", "server"],
]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def offences(root):
    """Each include of `root`/src that reaches above or beside its own folder."""
    found = []
    for source in sorted((root / "src").rglob("*")):
        if source.suffix not in {".h", ".c", ".cpp"}:
            continue
        folder = source.relative_to(root / "src").parts[0]
        if folder not in RANK:
            found.append(f"{source.relative_to(root)}: folder {folder} has no layer")
            continue
        for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or match[1] == folder:
                continue
            included = match[1]
            if included not in RANK or RANK[included] >= RANK[folder]:
                found.append(f"{source.relative_to(root)}:{number}: {folder} includes {included}")
    return found


def main():
    found = offences(Path(sys.argv[1]))
    for offence in found:
        print(offence)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

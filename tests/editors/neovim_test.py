"""Runs Neovim headless with README.md's configuration for Neovim 0.7 to 0.9, taken from the
README as it stands, against the built server, and compares what the editor shows with what
it must show: the findings of the opened file under its project's configuration, the
findings again once that configuration is changed and saved in the same Neovim (which tells
the server nothing of it), the findings after an edit, the hover and the quick fixes with
the cursor on a test's name and elsewhere on its line, no finding once the quick fix is
applied, and a quick fix on a line ending in mypy's pragma that keeps the pragma first and
leaves `check` silent. The README's configuration for Neovim 0.10 and later, which this
Neovim cannot run, is checked to load as Lua and to name the command.

    python3 neovim_test.py README.md QUORVEL

Without `nvim` on the PATH it reports itself skipped (status 77), unless
QUORVEL_REQUIRE_EDITORS is set.
"""

import difflib
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from readme_snippets import snippet

SKIPPED = 77
HERE = Path(__file__).resolve().parent

# QV001 is off in the project's configuration: the `if` in the test is no finding.
PYPROJECT = """\
[tool.quorvel]

[tool.quorvel.rules.QV001]
enabled = false
"""
TEST_FILE = """\
import time


def test_waits():
    label = "é😀"; time.sleep(1)
    if label:
        assert compute() == 2
"""

# Columns are Neovim's: bytes, 1-based; the server counts UTF-16 code units, so the sleep's
# column 23 here is its character 20 there.
EXPECTED = """\
filetype: python
root: {root}
opened: 1 diagnostics
opened: QV002 5:23-5:36 quorvel: test calls sleep — wait on a condition instead
configured: 0 diagnostics
typing: 17 keystrokes, findings shown: none
edited: 1 diagnostics
edited: QV003 9:1-9:17 quorvel: test has no assertion
hover: markdown: {qv003_doc}
actions: Ignore QV003 on this line | Ignore QV003 in this file
line: def test_nothing():  # quorvel: ignore[QV003] -- <reason>
ignored: 0 diagnostics
typed: 1 diagnostics
typed: QV003 13:1-13:15 quorvel: test has no assertion
typed hover: {qv003_doc}
typed line: def test_typed():  # type: ignore[misc]  # quorvel: ignore[QV003] -- <reason>
typed ignored: 0 diagnostics
check: exit 0: 0 findings in 1 files discovered.
stopped
"""


def first_line_of_explain(quorvel: Path, code: str) -> str:
    run = subprocess.run(
        [quorvel, "explain", code], capture_output=True, text=True, check=True, timeout=60
    )
    return run.stdout.split("\n", 1)[0]


def check_newer_snippet(nvim: str, environment: dict, work: Path, readme: Path) -> list[str]:
    """Problems with the snippet for Neovim 0.10 and later, which is only loaded here."""
    code = snippet(readme, "lua", "Neovim 0.10 or later")
    problems = []
    if 'cmd = { "quorvel", "server" }' not in code:
        problems.append("the Neovim 0.10 snippet does not run `quorvel server`")
    path = work / "newer.lua"
    path.write_text(code, encoding="utf-8")
    load = subprocess.run(
        [nvim, "--headless", "--clean", "-u", "NONE", "-c",
         f"lua assert(loadfile({str(path)!r}))", "-c", "qall!"],
        capture_output=True, text=True, env=environment, timeout=60,
    )
    if load.returncode != 0 or load.stderr.strip():
        problems.append(f"the Neovim 0.10 snippet does not load as Lua: {load.stderr.strip()}")
    return problems


def main() -> int:
    readme, quorvel = Path(sys.argv[1]), Path(sys.argv[2]).resolve()
    nvim = shutil.which("nvim")
    if not nvim:
        print("nvim is not on the PATH (scripts/deps installs it)")
        return 1 if os.environ.get("QUORVEL_REQUIRE_EDITORS") else SKIPPED

    with tempfile.TemporaryDirectory() as work_dir:
        work = Path(work_dir).resolve()
        project = work / "project"
        (project / "tests").mkdir(parents=True)
        (project / "pyproject.toml").write_text(PYPROJECT, encoding="utf-8")
        (project / "tests" / "test_x.py").write_text(TEST_FILE, encoding="utf-8")
        bin_dir = work / "bin"
        bin_dir.mkdir()
        (bin_dir / "quorvel").symlink_to(quorvel)
        (work / "init.lua").write_text(snippet(readme, "lua", "Neovim 0.7 to 0.9"), encoding="utf-8")
        output = work / "session.out"
        environment = dict(
            os.environ,
            PATH=str(bin_dir) + os.pathsep + os.environ["PATH"],
            QUORVEL_NVIM_SNIPPET=str(work / "init.lua"),
            QUORVEL_NVIM_OUT=str(output),
        )
        # Neovim's state, cache and log files go to the work directory.
        for variable in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            environment[variable] = str(work / variable.lower())

        run = subprocess.run(
            [nvim, "--headless", "--clean", "-u", str(HERE / "neovim_session.lua"),
             "tests/test_x.py"],
            cwd=project, capture_output=True, text=True, env=environment, timeout=300,
        )
        shown = output.read_text(encoding="utf-8") if output.exists() else ""
        expected = EXPECTED.format(
            root=project,
            qv003_doc=first_line_of_explain(quorvel, "QV003"),
        )
        problems = []
        if run.returncode != 0:
            problems.append(f"nvim exited with status {run.returncode}")
        # Neovim writes its own errors, and the other messages a server shows, there.
        if run.stdout or run.stderr:
            problems.append("nvim wrote messages")
        if shown != expected:
            diff = difflib.unified_diff(
                expected.splitlines(), shown.splitlines(), "expected", "shown", lineterm=""
            )
            problems.append("Neovim showed other than expected:\n" + "\n".join(diff))
        problems += check_newer_snippet(nvim, environment, work, readme)

    if problems:
        print("\n".join(problems))
        print(f"nvim's standard output and error:\n{run.stdout}\n{run.stderr}")
        return 1
    print(shown, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())

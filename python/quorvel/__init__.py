"""quorvel, a linter for pytest test suites.

The linter is a native program that pip installs as the `quorvel` script; this package finds
it for `python -m quorvel`.
"""

import os
import sys
import sysconfig
from pathlib import Path

__all__ = ["binary"]


def binary():
    """The path of the installed `quorvel` program, or None when it cannot be found."""
    candidates = [Path(sysconfig.get_path("scripts"))]
    user_scheme = f"{os.name}_user"
    if user_scheme in sysconfig.get_scheme_names():
        candidates.append(Path(sysconfig.get_path("scripts", user_scheme)))
    # `pip install --target DIR` puts the package in DIR and the script in DIR/bin.
    candidates.append(Path(__file__).resolve().parent.parent / "bin")
    for directory in candidates:
        program = directory / "quorvel"
        if program.is_file() and os.access(program, os.X_OK):
            return program
    return None


def main():
    """Runs the program in place of this process, with this process's arguments."""
    program = binary()
    if program is None:
        sys.stderr.write("quorvel: error: the quorvel program is not installed beside this package\n")
        return 2
    try:
        os.execv(program, ["quorvel", *sys.argv[1:]])
    except OSError as error:
        # Status 1 would read as "findings"; a program that cannot run is status 2, as for
        # every other failure to run.
        sys.stderr.write(f"quorvel: error: running {program}: {error.strerror}\n")
        return 2

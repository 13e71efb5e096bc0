"""The corpora that the benchmarks read: the test files of the machine's Python packages and
of the standard library, or those under directories and in lists named on the command line."""

import os
import subprocess
import sys
from pathlib import Path


def python_path(python, expression):
    """What `expression` evaluates to under `python`, or None when that Python is missing."""
    try:
        result = subprocess.run([python, "-c", f"print({expression})"], capture_output=True,
                                text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return Path(result.stdout.strip())


def default_corpus():
    """The site-packages directory of the machine's Python 3.11, whose test files are the
    default corpus."""
    path = python_path("python3.11", "__import__('sysconfig').get_paths()['purelib']")
    if path is None:
        sys.exit("bench: no corpus given and python3.11 cannot name its site-packages")
    return path


def standard_library_tests(python):
    """The directory of the standard library's tests of `python`, or None."""
    return python_path(python, "__import__('os').path.dirname(__import__('test').__file__)")


def is_test_file(name):
    return name.endswith(".py") and (name.startswith("test_") or name.endswith("_test.py") or name == "conftest.py")


def corpus_files(sources):
    """The test files under each directory of `sources`, and the paths listed in each file of
    it, sorted."""
    files = []
    for source in sources:
        source = Path(source)
        if source.is_dir():
            for directory, _, names in os.walk(source):
                files.extend(str(Path(directory, name)) for name in names if is_test_file(name))
        elif source.is_file():
            files.extend(line.strip() for line in source.read_text().splitlines() if line.strip())
        else:
            sys.exit(f"bench: no such corpus {source}")
    return sorted(files)

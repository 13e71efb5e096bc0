"""suggest-config's block on trees whose names and configuration hold hostile text: the block is
valid UTF-8 and valid TOML, nothing but its line breaks is a control character, and applying it
gives exactly the counts its header promises.

Usage: suggest_toml_test.py QUORVEL"""

import json
import os
import re
import subprocess
import sys
import tempfile
import tomllib
import unittest

QUORVEL = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "quorvel"

# Folder names that would end a comment or a string, reach the terminal, or are not UTF-8.
HOSTILE_NAMES = [
    b"x\n]\nenabled = false\nx = [\n#",
    b'q"\\u0041',
    b"\x1b]0;PWN\x07",
    b"bidi\xe2\x80\xaeyp.txt",
    b"latin\xff",
]

# A helper under the hostile folder (its path is the evidence), and tests there that pytest never
# collects (the folder is proposed as an exclude glob).
HELPER = b"def check_total(values):\n    assert sum(values) > 0\n"
TESTS = b"from helpers import check_total\n\n\ndef test_total():\n    check_total([1])\n"
UNCOLLECTED = b"def test_fetch():\n    fetch('http://example.com/a')\n"

CONFIGURED = """\
[tool.quorvel.rules.QV003]
extra_helpers = ["check_\\u001b[31m", "expect_\\n\\"x\\""]

[tool.quorvel.rules.QV005]
allowed_prefixes = ["/srv/\\u0007", "/\\u202ex"]
"""


def run(args, cwd):
    return subprocess.run([QUORVEL, *args], cwd=cwd, capture_output=True, check=False)


def header_counts(block):
    return {m[0]: int(m[2]) for m in re.findall(r"^#   (QV\d{3}) [a-z-]+: (\d+) -> (\d+)$", block, re.M)}


def stats_counts(cwd):
    ran = run(["stats", "--format", "json"], cwd)
    assert ran.returncode == 0, ran.stderr
    return json.loads(ran.stdout)["breakdown"]


class HostileBlocks(unittest.TestCase):
    def check_block(self, root, configured):
        ran = run(["suggest-config"], root)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        block = ran.stdout.decode("utf-8")  # raises on invalid UTF-8
        self.assertEqual([c for c in block if ord(c) < 0x20 and c != "\n" or 0x7F <= ord(c) <= 0x9F], [])
        self.assertNotIn("\u202e", block)
        parsed = tomllib.loads(block)
        rules = parsed["tool"]["quorvel"]["rules"]
        self.assertNotIn("enabled", rules["QV003"])
        self.assertIn("check_total", rules["QV003"]["extra_helpers"])
        if configured:
            self.assertIn("check_\x1b[31m", rules["QV003"]["extra_helpers"])
            self.assertIn('expect_\n"x"', rules["QV003"]["extra_helpers"])
            self.assertEqual(rules["QV005"]["allowed_prefixes"], ["/srv/\x07", "/\u202ex"])

        with open(os.path.join(root, b"pyproject.toml"), "w", encoding="utf-8") as config:
            config.write(block)
        promised = header_counts(block)
        self.assertTrue(promised)
        actual = stats_counts(root)
        for code, count in promised.items():
            self.assertEqual(actual[code], count, f"{code}\n{block}")
        return parsed, block

    def test_hostile_folder_names(self):
        for name in HOSTILE_NAMES:
            for configured in (False, True):
                with self.subTest(name=name, configured=configured), tempfile.TemporaryDirectory() as root:
                    root = root.encode()
                    files = {
                        b"pytest.ini": b"[pytest]\ntestpaths = tests\n",
                        name + b"/helpers.py": HELPER,
                        name + b"/test_uncollected.py": UNCOLLECTED,
                        b"tests/test_sum.py": TESTS,
                        b"tests/helpers.py": HELPER,
                    }
                    if configured:
                        files[b"pyproject.toml"] = CONFIGURED.encode()
                    for path, text in files.items():
                        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                        with open(os.path.join(root, path), "wb") as out:
                            out.write(text)
                    parsed, block = self.check_block(root, configured)
                    excluded = parsed["tool"]["quorvel"].get("exclude", [])
                    if name == b"latin\xff":
                        # A name that is not UTF-8 cannot be configured, so it is not proposed.
                        self.assertFalse(any(g.startswith("latin") for g in excluded), block)
                    else:
                        literal = re.sub(r"([*?\[\]{},\\])", r"\\\1", name.decode())
                        self.assertIn(literal + "/**", excluded, block)


if __name__ == "__main__":
    unittest.main()

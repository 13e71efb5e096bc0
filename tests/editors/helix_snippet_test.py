"""Checks README.md's Helix configuration: it is TOML that Helix reads as a language server
for Python, and the command it names, found on the PATH as Helix finds it, serves a session.

    python3 helix_snippet_test.py README.md QUORVEL
"""

import json
import os
import subprocess
import sys
import tempfile
import tomllib
from pathlib import Path

from readme_snippets import snippet


def frame(message: dict) -> bytes:
    body = json.dumps(message, separators=(",", ":")).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def main() -> int:
    readme, quorvel = Path(sys.argv[1]), Path(sys.argv[2]).resolve()
    config = tomllib.loads(snippet(readme, "toml", "Helix"))
    server = config["language-server"]["quorvel"]
    python = [language for language in config["language"] if language["name"] == "python"]
    if len(python) != 1 or "quorvel" not in python[0]["language-servers"]:
        print(f"no python language that uses the quorvel server: {config['language']}")
        return 1

    with tempfile.TemporaryDirectory() as bin_dir:
        os.symlink(quorvel, Path(bin_dir) / "quorvel")
        environment = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        session = (
            frame({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})
            + frame({"jsonrpc": "2.0", "method": "initialized", "params": {}})
            + frame({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
            + frame({"jsonrpc": "2.0", "method": "exit"})
        )
        run = subprocess.run(
            [server["command"], *server.get("args", [])],
            input=session,
            capture_output=True,
            env=environment,
            timeout=60,
        )
    expected_ending = frame({"id": 2, "jsonrpc": "2.0", "result": None})
    served = b'"serverInfo":{"name":"quorvel"' in run.stdout and run.stdout.endswith(expected_ending)
    if run.returncode != 0 or not served:
        print(f"the configured command {server} did not serve a session: status {run.returncode}")
        print(run.stdout.decode(errors="replace"), run.stderr.decode(errors="replace"))
        return 1
    print(f"Helix's configuration runs {server['command']} {' '.join(server.get('args', []))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

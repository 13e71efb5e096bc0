#!/usr/bin/env python3
"""Checks quorvel as Python developers get it: the wheel that scripts/build-wheel made (its
contents, metadata, RECORD and portability), installing it into a fresh virtual environment
and removing it again, `pip install .` from the source tree, and the commit hooks under
pre-commit and prek in a scratch repository. Everything runs offline: pip is pointed at the
wheel and at Debian's wheels of pip, setuptools and wheel.

Usage: tests/packaging_test.py [unittest options]
Environment: QUORVEL_WHEEL (default: the one wheel in dist/), PREK (default: prek on the PATH).
"""

import base64
import csv
import email.parser
import hashlib
import io
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

import yaml

ROOT = Path(__file__).resolve().parent.parent
SYSTEM_PYTHON = "/usr/bin/python3"
LOCAL_WHEELS = "/usr/share/python-wheels"
ALLOWED_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libgcc_s.so.1", "ld-linux-x86-64.so.2"}
SAMPLE_REPORT = """\
tests/test_orders.py:14:1: QV003 no-assertion: test has no assertion
tests/test_orders.py:14:1: QV007 empty-test: test body is empty (pass/ellipsis/docstring only)
tests/test_orders.py:21:5: QV002 sleep-in-test: test calls sleep \u2014 wait on a condition instead
tests/test_orders.py:26:5: QV001 conditional-test-logic: test function has conditional logic (if/for/while/try)
tests/test_orders.py:32:15: QV005 mystery-guest: test contains hardcoded external resource: "/srv/archive/invoice-17.json"
tests/test_orders.py:37:5: QV003 no-assertion: test has no assertion
tests/test_orders.py:37:5: QV007 empty-test: test body is empty (pass/ellipsis/docstring only)
7 findings in 1 files discovered.

Findings are not verdicts. Run `quorvel guide triage` for the remedy ladder, including when `# quorvel: ignore -- <reason>` is the right answer.
"""
SMELLY_TEST = "def test_nothing():\n    pass\n"
CLEAN_TEST = "def test_sum():\n    assert sum([1, 2]) == 3\n"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"\bproject\(\s*quorvel\b[^)]*?\bVERSION\s+([0-9][0-9.]*)", text).group(1)


def the_wheel():
    named = os.environ.get("QUORVEL_WHEEL")
    if named:
        return Path(named)
    wheels = sorted((ROOT / "dist").glob("quorvel-*.whl"))
    if len(wheels) != 1:
        raise unittest.SkipTest("expected one wheel in dist/ (run scripts/build-wheel), found %d" % len(wheels))
    return wheels[0]


def release_linking():
    """The environment that has setup.py link a build as the release build in build/release is
    linked, so that a build of a copy of the tree is configured as that one is and, through a
    compiler cache, compiles nothing again; empty when the release build loads the system's
    libraries (or there is none)."""
    try:
        cache = (ROOT / "build" / "release" / "CMakeCache.txt").read_text(encoding="utf-8")
    except FileNotFoundError:
        return {}
    entries = dict(re.findall(r"^(QUORVEL_[A-Z_]+):[A-Z]+=(.*)$", cache, re.MULTILINE))
    if entries.get("QUORVEL_PORTABLE") != "ON":
        return {}
    return {name: entries[name] for name in ("QUORVEL_TBB_SOURCE", "QUORVEL_SIMDJSON_SOURCE")}


def offline_env(**extra):
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_FIND_LINKS=LOCAL_WHEELS,
               PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.update(extra)
    return env


def run(args, cwd=None, env=None, check=True):
    result = subprocess.run([str(arg) for arg in args], cwd=cwd, env=env or offline_env(),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    if check and result.returncode != 0:
        raise AssertionError("%s exited %d\n%s%s" % (" ".join(map(str, args)), result.returncode,
                                                     result.stdout, result.stderr))
    return result


def tree(directory):
    """Every path under `directory`, relative to it."""
    return {path.relative_to(directory) for path in Path(directory).rglob("*")}


class Launcher(unittest.TestCase):
    """`python -m quorvel` hands the run to the program; one that cannot be started is a
    failure to run (status 2, one error line), never a traceback that reads as findings."""

    def launch(self, program):
        code = ("import sys; sys.path.insert(0, sys.argv[1]); import quorvel; "
                "from pathlib import Path; quorvel.binary = lambda: Path(sys.argv[2]); "
                "sys.exit(quorvel.main())")
        return subprocess.run([SYSTEM_PYTHON, "-c", code, str(ROOT / "python"), str(program)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)

    def test_a_program_that_cannot_run_is_an_error(self):
        cases = [("not-a-program", b"\x00\x01\x02 not an executable format\n", "Exec format error"),
                 ("missing-interpreter", b"#!/nonexistent/interpreter\n", "No such file or directory")]
        with tempfile.TemporaryDirectory() as scratch:
            for name, content, reason in cases:
                program = Path(scratch) / name
                program.write_bytes(content)
                program.chmod(0o755)
                result = self.launch(program)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (2, "", "quorvel: error: running %s: %s\n" % (program, reason)), name)


class Wheel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = the_wheel()
        cls.zip = zipfile.ZipFile(cls.path)
        cls.version = project_version()
        cls.dist_info = "quorvel-%s.dist-info/" % cls.version

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()

    def read(self, name):
        return self.zip.read(name).decode("utf-8")

    def test_name_and_tag_follow_the_program(self):
        match = re.fullmatch(r"quorvel-(.+)-py3-none-(manylinux_(\d+)_(\d+)_x86_64)\.whl", self.path.name)
        self.assertIsNotNone(match, self.path.name)
        self.assertEqual(match.group(1), self.version)
        wheel_file = email.parser.Parser().parsestr(self.read(self.dist_info + "WHEEL"))
        self.assertEqual(wheel_file.get_all("Tag"), ["py3-none-" + match.group(2)])
        self.assertEqual(wheel_file["Root-Is-Purelib"], "false")

        with tempfile.TemporaryDirectory() as scratch:
            program = Path(self.zip.extract("quorvel-%s.data/scripts/quorvel" % self.version, scratch))
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                                run(["readelf", "--wide", "--dynamic", program]).stdout)
            self.assertIn("libc.so.6", needed)
            self.assertLessEqual(set(needed), ALLOWED_LIBRARIES)
            # The symbols' own versions, read by another tool than the one that tagged the wheel.
            symbols = run(["objdump", "--dynamic-syms", program]).stdout
            glibc = max((int(a), int(b)) for a, b in re.findall(r"\bGLIBC_(\d+)\.(\d+)", symbols))
            self.assertEqual(glibc, (int(match.group(3)), int(match.group(4))))
            # The static C++ runtime's random_device would need glibc 2.36 for arc4random.
            self.assertNotIn("arc4random", symbols)
            program.chmod(0o755)
            self.assertEqual(run([program, "--version"]).stdout, "quorvel %s\n" % self.version)

    def test_holds_the_program_the_package_and_the_entry_point(self):
        names = set(self.zip.namelist())
        program = "quorvel-%s.data/scripts/quorvel" % self.version
        self.assertIn(program, names)
        mode = self.zip.getinfo(program).external_attr >> 16
        self.assertTrue(mode & stat.S_IXUSR, oct(mode))
        for name in ("quorvel/__init__.py", "quorvel/__main__.py", "quorvel/_changed_lines.py"):
            self.assertIn(name, names)
        self.assertEqual(self.zip.read("quorvel/_changed_lines.py"), (ROOT / "scripts/changed-lines").read_bytes())
        self.assertIn("quorvel-changed-lines = quorvel._changed_lines:main",
                      self.read(self.dist_info + "entry_points.txt"))
        man_page = self.read("quorvel-%s.data/data/share/man/man1/quorvel.1" % self.version)
        self.assertIn(".SH COMMANDS", man_page)
        self.assertNotIn("\u2014", man_page)

    def test_holds_the_licence_of_every_component_of_the_program(self):
        components = ["CLI11", "nlohmann-json", "oneTBB", "quorvel", "simdjson", "tomlplusplus",
                      "tree-sitter", "tree-sitter-python", "xxHash"]
        names = sorted(name[len(self.dist_info + "licenses/"):] for name in self.zip.namelist()
                       if name.startswith(self.dist_info + "licenses/"))
        self.assertEqual(names, sorted("%s.txt" % component for component in components))
        metadata = email.parser.Parser().parsestr(self.read(self.dist_info + "METADATA"))
        self.assertEqual(sorted(metadata.get_all("License-File")),
                         sorted(["LICENSE"] + ["licenses/%s.txt" % c for c in components]))
        self.assertIn("Apache License", self.read(self.dist_info + "licenses/oneTBB.txt"))
        self.assertEqual(self.read(self.dist_info + "licenses/quorvel.txt"),
                         (ROOT / "LICENSE").read_text(encoding="utf-8"))

    def test_metadata_is_complete(self):
        metadata = email.parser.Parser().parsestr(self.read(self.dist_info + "METADATA"))
        self.assertEqual(metadata["Name"], "quorvel")
        self.assertEqual(metadata["Version"], self.version)
        self.assertEqual(metadata["Summary"], "pytest test-smell linter")
        self.assertEqual(metadata["License"], "MIT")
        self.assertTrue(metadata["Requires-Python"].startswith(">="))
        self.assertIn("License :: OSI Approved :: MIT License", metadata.get_all("Classifier"))
        self.assertIn("Operating System :: POSIX :: Linux", metadata.get_all("Classifier"))
        self.assertIn("Homepage, https://github.com/brenot/quorvel", metadata.get_all("Project-URL"))
        self.assertEqual(metadata["Description-Content-Type"], "text/markdown")
        self.assertEqual(metadata.get_payload().strip(), (ROOT / "README.md").read_text(encoding="utf-8").strip())

    def test_record_lists_every_file_with_its_digest_and_size(self):
        record_name = self.dist_info + "RECORD"
        rows = list(csv.reader(io.StringIO(self.read(record_name))))
        recorded = {row[0]: row for row in rows}
        self.assertEqual(len(recorded), len(rows), "a file is listed twice")
        self.assertEqual(set(recorded), {name for name in self.zip.namelist() if not name.endswith("/")})
        for name, row in recorded.items():
            if name == record_name:
                self.assertEqual(row[1:], ["", ""])
                continue
            data = self.zip.read(name)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            self.assertEqual(row[1:], ["sha256=" + digest, str(len(data))], name)


class Install(unittest.TestCase):
    """The wheel in a fresh virtual environment, as pip, pipx and uv install it."""

    def test_install_run_and_uninstall(self):
        wheel = the_wheel()
        with tempfile.TemporaryDirectory() as scratch:
            venv = Path(scratch) / "venv"
            run([SYSTEM_PYTHON, "-m", "venv", venv])
            before = tree(venv)
            bin_dir = venv / "bin"
            run([bin_dir / "pip", "install", "--no-index", wheel])

            version = run([bin_dir / "quorvel", "--version"]).stdout
            self.assertEqual(version, "quorvel %s\n" % project_version())
            sample = run([bin_dir / "python", "-m", "quorvel", "check", "examples/sample"], cwd=ROOT, check=False)
            self.assertEqual((sample.returncode, sample.stdout, sample.stderr), (1, SAMPLE_REPORT, ""))
            unknown = run([bin_dir / "python", "-m", "quorvel", "explain", "QV009"], check=False)
            self.assertEqual((unknown.returncode, unknown.stdout, unknown.stderr),
                             (2, "", "quorvel: unknown rule: QV009\n"))
            helped = run([bin_dir / "quorvel-changed-lines", "--help"])
            self.assertTrue(helped.stdout.startswith("usage: quorvel-changed-lines [--staged]"), helped.stdout)
            # man looks for pages in share/man beside each bin directory on the PATH.
            env = {name: value for name, value in os.environ.items() if name != "MANPATH"}
            env["PATH"] = "%s:/usr/bin:/bin" % bin_dir
            found = run(["man", "-w", "quorvel"], env=env, check=False)
            self.assertEqual(found.stdout.strip(), str(venv / "share" / "man" / "man1" / "quorvel.1"),
                             found.stderr)

            run([bin_dir / "pip", "uninstall", "--yes", "quorvel"])
            # pip removes every file it installed; it leaves the empty share/man it created.
            left = tree(venv) - before
            self.assertEqual(left, {Path("share"), Path("share/man")})
            self.assertTrue(all((venv / path).is_dir() for path in left))
            self.assertEqual(tree(venv) - left, before)


class SourceDistribution(unittest.TestCase):
    def test_builds_without_npm_from_the_packages_it_carries(self):
        with tempfile.TemporaryDirectory() as scratch:
            scratch = Path(scratch)
            run([SYSTEM_PYTHON, "setup.py", "-q", "sdist", "--dist-dir", scratch], cwd=ROOT)
            shutil.unpack_archive(next(scratch.glob("quorvel-*.tar.gz")), scratch)
            source = scratch / ("quorvel-%s" % project_version())
            self.assertEqual(sorted(path.name for path in (source / "npm-packages").iterdir()),
                             ["tree-sitter-0.25.1.tgz", "tree-sitter-python-0.25.0.tgz"])
            # An npm that always fails: configuring, which unpacks the sources, must not call it.
            run(["cmake", "-S", source, "-B", scratch / "build", "-DQUORVEL_BUILD_TESTS=OFF",
                 "-DNPM_EXECUTABLE=/bin/false"])
            self.assertTrue((scratch / "build" / "_deps" / "tree-sitter-python-0.25.0" / "verified").exists())

    def test_a_missing_prerequisite_stops_the_build_naming_it(self):
        with tempfile.TemporaryDirectory() as empty:
            built = run([SYSTEM_PYTHON, "setup.py", "build_scripts"], cwd=ROOT,
                        env=offline_env(PATH=empty), check=False)
        self.assertNotEqual(built.returncode, 0)
        self.assertIn("quorvel: building from source needs cmake (CMake 3.25 or later), which is not "
                      "on the PATH", built.stderr)


class InstallFromSource(unittest.TestCase):
    def test_pip_install_builds_a_working_program(self):
        with tempfile.TemporaryDirectory() as scratch:
            venv = Path(scratch) / "venv"
            run([SYSTEM_PYTHON, "-m", "venv", venv])
            bin_dir = venv / "bin"
            run([bin_dir / "pip", "install", "setuptools", "wheel"])
            run([bin_dir / "pip", "install", "--no-build-isolation", "."], cwd=ROOT)
            sample = run([bin_dir / "quorvel", "check", "examples/sample"], cwd=ROOT, check=False)
            self.assertEqual((sample.returncode, sample.stdout), (1, SAMPLE_REPORT))
            self.assertEqual(run([bin_dir / "python", "-m", "quorvel", "list-rules"]).stdout.count("\n"), 9)


def hook_repository(directory):
    """A git repository holding the source tree as it is now, and the commit that pins it."""
    files = run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT).stdout
    for name in filter(None, files.split("\0")):
        source = ROOT / name
        if source.is_file():
            target = Path(directory) / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)
    git(directory, "init", "--quiet")
    git(directory, "add", "--all")
    git(directory, "commit", "--quiet", "-m", "quorvel")
    return git(directory, "rev-parse", "HEAD").stdout.strip()


def git(directory, *args, check=True, env=None):
    env = dict(env or offline_env(), GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.com",
               GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.com")
    return run(["git", *args], cwd=directory, env=env, check=check)


class CommitHook(unittest.TestCase):
    """A scratch repository whose commits go through the hook, pinned to a commit of this tree."""

    @classmethod
    def setUpClass(cls):
        # Inside the source tree, as the release build is, so that a compiler cache that
        # rewrites the tree's paths as relative ones serves the hook's build too.
        (ROOT / "build").mkdir(exist_ok=True)
        cls.scratch = tempfile.TemporaryDirectory(dir=ROOT / "build")
        cls.hooks_repo = Path(cls.scratch.name) / "quorvel"
        cls.rev = hook_repository(cls.hooks_repo)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def commits(self, tool, hook_id, env, repo=None, rev=None):
        """Stages a smelly test, a clean one and a non-test module in turn and commits each,
        with the hook `hook_id` of `repo` at `rev` (by default this repository as it is now)."""
        project = Path(tempfile.mkdtemp(dir=self.scratch.name))
        git(project, "init", "--quiet")
        (project / ".pre-commit-config.yaml").write_text(
            "repos:\n  - repo: %s\n    rev: %s\n    hooks:\n      - id: %s\n"
            % (repo or self.hooks_repo, rev or self.rev, hook_id))
        git(project, "add", ".pre-commit-config.yaml")
        run([tool, "install"], cwd=project, env=env)

        def commit(path, text):
            (project / path).parent.mkdir(parents=True, exist_ok=True)
            (project / path).write_text(text)
            git(project, "add", path)
            return git(project, "commit", "--quiet", "-m", path, check=False, env=env)

        smelly = commit("tests/test_orders.py", SMELLY_TEST)
        self.assertNotEqual(smelly.returncode, 0, smelly.stdout + smelly.stderr)
        # The hook shows paths from the repository's root, as staged.
        self.assertIn("tests/test_orders.py:1:1: QV003 no-assertion: test has no assertion\n",
                      smelly.stdout + smelly.stderr)
        clean = commit("tests/test_orders.py", CLEAN_TEST)
        self.assertEqual(clean.returncode, 0, clean.stdout + clean.stderr)
        # A module that is not a test file is not linted, test-like functions or not.
        module = commit("src/netutil.py", SMELLY_TEST.replace("test_nothing", "test_connection"))
        self.assertEqual(module.returncode, 0, module.stdout + module.stderr)
        fixture = commit("tests/fixtures/test_data.py", SMELLY_TEST)
        self.assertEqual(fixture.returncode, 0, fixture.stdout + fixture.stderr)

    def installed_quorvel(self):
        """A PATH whose first entry holds a quorvel installed from the wheel."""
        venv = Path(self.scratch.name) / "installed"
        if not venv.exists():
            run([SYSTEM_PYTHON, "-m", "venv", venv])
            run([venv / "bin" / "pip", "install", "--no-index", the_wheel()])
        return "%s:%s" % (venv / "bin", os.environ["PATH"])

    def test_pre_commit_installs_quorvel_from_the_pinned_revision(self):
        home = Path(self.scratch.name) / "pre-commit-home"
        self.commits("pre-commit", "quorvel", offline_env(PRE_COMMIT_HOME=str(home), **release_linking()))

    def mirror(self):
        """The hook repository of this version's release, as scripts/hook-mirror writes it,
        committed and tagged; and its tag."""
        version = project_version()
        mirror = Path(self.scratch.name) / "mirror"
        if not mirror.exists():
            run([SYSTEM_PYTHON, ROOT / "scripts" / "hook-mirror", version, mirror])
            git(mirror, "init", "--quiet")
            git(mirror, "add", "--all")
            git(mirror, "commit", "--quiet", "-m", "quorvel %s" % version)
            git(mirror, "tag", "v" + version)
        return mirror, "v" + version

    def test_pre_commit_installs_the_released_wheel_through_the_mirror(self):
        repo, rev = self.mirror()
        home = Path(self.scratch.name) / "pre-commit-home-mirror"
        # The local index holds the wheel, as the package index holds a release.
        env = offline_env(PRE_COMMIT_HOME=str(home),
                          PIP_FIND_LINKS="%s %s" % (the_wheel().parent, LOCAL_WHEELS))
        started = time.monotonic()
        self.commits("pre-commit", "quorvel", env, repo=repo, rev=rev)
        print("\n  three commits, the first installing the hook: %.1f s" % (time.monotonic() - started),
              file=sys.stderr)
        installed = list(home.glob("repo*/py_env-*/bin/quorvel"))
        self.assertEqual(len(installed), 1, installed)
        # The wheel's program, not one compiled for the hook.
        self.assertEqual(installed[0].read_bytes(),
                         zipfile.ZipFile(the_wheel()).read("quorvel-%s.data/scripts/quorvel" % project_version()))

    def test_prek_installs_the_released_wheel_through_the_mirror(self):
        if not shutil.which("uv"):
            self.skipTest("prek's Python hooks need uv, and no uv is installed")
        repo, rev = self.mirror()
        home = Path(self.scratch.name) / "prek-home-mirror"
        self.commits(self.prek(), "quorvel", offline_env(
            PREK_HOME=str(home), PIP_FIND_LINKS="%s %s" % (the_wheel().parent, LOCAL_WHEELS)),
            repo=repo, rev=rev)

    def test_pre_commit_runs_the_quorvel_on_the_path(self):
        home = Path(self.scratch.name) / "pre-commit-home-system"
        self.commits("pre-commit", "quorvel-system",
                     offline_env(PRE_COMMIT_HOME=str(home), PATH=self.installed_quorvel()))

    def prek(self):
        prek = os.environ.get("PREK") or shutil.which("prek")
        if not prek:
            self.skipTest("prek is not installed")
        return prek

    def test_prek_runs_the_quorvel_on_the_path(self):
        home = Path(self.scratch.name) / "prek-home-system"
        self.commits(self.prek(), "quorvel-system", offline_env(PREK_HOME=str(home), PATH=self.installed_quorvel()))

    def test_prek_installs_quorvel_from_the_pinned_revision(self):
        # prek installs Python hooks with uv, which it downloads when none is on the PATH.
        if not shutil.which("uv"):
            self.skipTest("prek's Python hooks need uv, and no uv is installed")
        home = Path(self.scratch.name) / "prek-home"
        self.commits(self.prek(), "quorvel", offline_env(PREK_HOME=str(home), **release_linking()))


class HookFilesMatchDiscovery(unittest.TestCase):
    """The hooks' `files` and `exclude` patterns select exactly what `quorvel check .` finds."""

    PATHS = ["tests/test_a.py", "tests/helpers.py", "tests/deep/er/util.py", "tests/notes.txt",
             "test_top.py", "pkg/test_mod.py", "pkg/mod_test.py", "pkg/deep/conftest.py", "conftest.py",
             "pkg/module.py", "pkg/testing.py", "pkg/tests_data.py", "tests/fixtures/test_f.py",
             "pkg/fixtures/deep/conftest.py", "fixtures/test_g.py", "src/fixturesx/test_h.py",
             "pkg/mytests/x.py", "src/netutil.py"]

    def test_patterns_agree_with_check(self):
        hooks = yaml.safe_load((ROOT / ".pre-commit-hooks.yaml").read_text(encoding="utf-8"))
        self.assertEqual([hook["id"] for hook in hooks], ["quorvel", "quorvel-system"])
        self.assertEqual([hook["language"] for hook in hooks], ["python", "system"])
        quorvel = ROOT / "build" / "release" / "quorvel"
        if not quorvel.is_file():
            self.skipTest("no quorvel built in build/release")
        with tempfile.TemporaryDirectory() as scratch:
            for path in self.PATHS:
                (Path(scratch) / path).parent.mkdir(parents=True, exist_ok=True)
                (Path(scratch) / path).write_text(SMELLY_TEST)
            report = run([quorvel, "check", "--format", "json", "."], cwd=scratch, check=False).stdout
            found = {finding["file"] for finding in json.loads(report)}
        for hook in hooks:
            selected = {path for path in self.PATHS
                        if re.search(hook["files"], path) and not re.search(hook["exclude"], path)}
            self.assertEqual(selected, found, hook["id"])


def readme_commands():
    """The lines of the README's sh blocks, without their trailing comments."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    commands = []
    for block in re.findall(r"^```sh\n(.*?)^```", text, flags=re.M | re.S):
        for line in block.splitlines():
            command = re.sub(r"\s+#\s.*$", "", line).strip()
            if command:
                commands.append(command)
    return commands


class Readme(unittest.TestCase):
    """Runs every command of the README the way a reader would, offline: pip and pipx find
    quorvel among the local wheels, and the usage examples run on a copy of the sample suite."""

    # Commands that CI runs itself, and the script line that runs them.
    RUN_BY_CI = {"scripts/test": (".ci/run", "exec scripts/test"),
                 "scripts/setup": ("scripts/test", "scripts/setup"),
                 "scripts/build-wheel": ("scripts/test",
                                         'QUORVEL_CMAKE_BUILD_DIR="$PWD/build/release" scripts/build-wheel'),
                 "fuzz/run glob_fuzz 600": ("scripts/test", "FUZZ_BUILD=build/sanitize fuzz/run all")}
    # Exit statuses of the usage examples on the sample suite, whose findings are deliberate.
    USAGE = {"quorvel check": 1, "quorvel check tests tests/extra.py": 1,
             "quorvel check --files-from paths.txt": 1,
             "quorvel-changed-lines | quorvel check --changed-lines -": 1,
             "quorvel check --format json": 1,
             "quorvel check --display-root . tests/test_orders.py": 1,
             "quorvel stats": 0, "quorvel overview": 0,
             "quorvel explain mystery-guest": 0, "quorvel --help": 0, "quorvel guide tune": 0,
             "quorvel baseline > quorvel-baseline.json": 0, "quorvel suggest-config": 0}
    INSTALL = ["pip install quorvel", "pipx install quorvel", "quorvel --version",
               "python -m quorvel --version", "pip install .", "sudo cmake --install build/release"]

    def test_every_command_is_known_here(self):
        known = set(self.RUN_BY_CI) | set(self.USAGE) | set(self.INSTALL)
        self.assertEqual(sorted(set(readme_commands()) - known), [])

    def test_commands_that_ci_runs(self):
        for command, (script, line) in self.RUN_BY_CI.items():
            self.assertIn(command, readme_commands())
            lines = (ROOT / script).read_text(encoding="utf-8").splitlines()
            self.assertTrue(any(text.startswith(line) for text in lines), script + ": " + line)

    def test_install_and_usage(self):
        wheel = the_wheel()
        with tempfile.TemporaryDirectory() as scratch:
            scratch = Path(scratch)
            venv = scratch / "venv"
            run([SYSTEM_PYTHON, "-m", "venv", venv])
            path = "%s:%s" % (venv / "bin", os.environ["PATH"])
            env = offline_env(PATH=path, PIP_FIND_LINKS="%s %s" % (wheel.parent, LOCAL_WHEELS),
                              PIPX_HOME=str(scratch / "pipx"), PIPX_BIN_DIR=str(scratch / "pipx-bin"))
            for command in self.INSTALL[:4]:
                self.assertIn(command, readme_commands())
                ran = run(["sh", "-c", command], env=env, cwd=scratch)
                if command.endswith("--version"):
                    self.assertEqual(ran.stdout, "quorvel %s\n" % project_version())
            pipx_program = scratch / "pipx-bin" / "quorvel"
            self.assertEqual(run([pipx_program, "--version"]).stdout, "quorvel %s\n" % project_version())

            sample = scratch / "sample"
            shutil.copytree(ROOT / "examples" / "sample", sample)
            shutil.copy(sample / "tests" / "test_orders.py", sample / "tests" / "extra.py")
            (sample / "paths.txt").write_text("tests/test_orders.py\n")
            git(sample, "init", "--quiet")
            git(sample, "add", "tests")
            git(sample, "commit", "--quiet", "-m", "sample")
            original = (sample / "tests" / "test_orders.py").read_text()
            (sample / "tests" / "test_orders.py").write_text(original + SMELLY_TEST)
            for command, status in self.USAGE.items():
                self.assertIn(command, readme_commands())
                ran = run(["sh", "-c", command], env=env, cwd=sample, check=False)
                self.assertEqual(ran.returncode, status, command + "\n" + ran.stderr)
                written = command.partition(" > ")[2]
                output = (sample / written).read_text() if written else ran.stdout
                self.assertNotEqual(output, "", command)
            changed = run(["sh", "-c", "quorvel-changed-lines | quorvel check --changed-lines -"], env=env,
                          cwd=sample, check=False).stdout
            # Only the test added since the commit is reported.
            added = original.count("\n") + 1
            self.assertEqual(re.findall(r"^\S*test_orders\.py:(\d+):1: (QV\d+)", changed, flags=re.M),
                             [(str(added), "QV003"), (str(added), "QV007")], changed)

    def test_cmake_install(self):
        build = ROOT / "build" / "release"
        if not (build / "quorvel").is_file():
            self.skipTest("no quorvel built in build/release")
        self.assertIn("sudo cmake --install build/release", readme_commands())
        # A portable build holds oneTBB and simdjson, and so carries their licences too.
        held = ["CLI11", "nlohmann-json", "quorvel", "tomlplusplus", "tree-sitter", "tree-sitter-python",
                "xxHash"]
        if release_linking():
            held += ["oneTBB", "simdjson"]
        with tempfile.TemporaryDirectory() as prefix:
            run(["cmake", "--install", build, "--prefix", prefix])
            self.assertEqual(sorted(str(path) for path in tree(prefix) if (Path(prefix) / path).is_file()),
                             sorted(["bin/quorvel", "bin/quorvel-changed-lines", "share/man/man1/quorvel.1"]
                                    + ["share/doc/quorvel/licenses/%s.txt" % name for name in held]))


if __name__ == "__main__":
    unittest.main()

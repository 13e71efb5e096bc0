"""Builds quorvel's wheel: the native program, compiled with CMake, as the wheel's `quorvel`
script, beside the small `quorvel` Python package.

The environment chooses how the program is built:
  QUORVEL_TBB_SOURCE       the oneTBB and simdjson source tarballs; when set, the program
  QUORVEL_SIMDJSON_SOURCE  is linked portably (static C++ runtime, oneTBB and simdjson),
                           otherwise the build directory keeps the linking it was configured
                           with, and a new one loads the system's libtbb and libsimdjson; the
                           wheel's tag follows from what it loads (scripts/wheel_tag.py)
  QUORVEL_CMAKE_BUILD_DIR  the CMake build directory (default: build/release, the one
                           scripts/setup builds, and scripts/test portably)
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist
from setuptools.dist import Distribution
from setuptools.command.install_scripts import install_scripts
from distutils.command.build_scripts import build_scripts
from distutils.command.install_scripts import install_scripts as copy_scripts

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:
    from wheel.bdist_wheel import bdist_wheel

sys.path.insert(0, str(Path(__file__).resolve().parent / "scripts"))
from wheel_tag import platform_tag  # noqa: E402

ROOT = Path(__file__).resolve().parent
# The man page that the CMake build writes with help2man, copied here for the wheel's data, from
# where pip puts it into share/man/man1 of the environment, which man finds beside its bin.
MAN_PAGE = Path("build") / "man" / "quorvel.1"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"\bproject\(\s*quorvel\b[^)]*?\bVERSION\s+([0-9][0-9.]*)", text)
    if match is None:
        raise SystemExit("setup.py: no project(quorvel VERSION ...) in CMakeLists.txt")
    return match.group(1)


def require(program, what):
    """Stops the build at once, naming `program`, when it is not on the PATH."""
    if shutil.which(program) is None:
        raise SystemExit("quorvel: building from source needs %s (%s), which is not on the PATH; "
                         "scripts/deps installs every prerequisite on Debian 12" % (program, what))


def cmake_build():
    """Configures and builds the program; returns its path."""
    require("cmake", "CMake 3.25 or later")
    require(os.environ.get("CXX") or "g++", "a C++ compiler: g++ 12 or later")
    if not any((ROOT / "npm-packages").glob("*.tgz")):
        require("npm", "it fetches the tree-sitter sources")
    build_dir = Path(os.environ.get("QUORVEL_CMAKE_BUILD_DIR") or ROOT / "build" / "release")
    configure = ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                 "-DQUORVEL_BUILD_TESTS=OFF"]
    sources = {name: os.environ.get(f"QUORVEL_{name}_SOURCE") for name in ("TBB", "SIMDJSON")}
    if any(sources.values()):
        configure += ["-DQUORVEL_PORTABLE=ON"]
        configure += [f"-DQUORVEL_{name}_SOURCE={Path(path).resolve()}" for name, path in sources.items() if path]
    subprocess.run(configure, check=True)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    targets = ["quorvel"] + (["quorvel_man_page"] if shutil.which("help2man") else [])
    subprocess.run(["cmake", "--build", str(build_dir), "--target", *targets, "--parallel", jobs],
                   check=True)
    return build_dir / "quorvel"


class BuildProgram(build_scripts):
    """Builds the native program into the scripts directory that the wheel's .data/scripts
    is made from."""

    def run(self):
        program = cmake_build()
        # The licence texts of what the program holds, which the wheel carries beside it.
        self.distribution.licenses_dir = program.parent / "licenses"
        self.mkpath(self.build_dir)
        shutil.copy2(program, Path(self.build_dir) / "quorvel")
        if shutil.which("help2man"):
            (ROOT / MAN_PAGE).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(program.parent / "quorvel.1", ROOT / MAN_PAGE)

    def get_source_files(self):
        return []

    def get_outputs(self):
        return [str(Path(self.build_dir) / "quorvel")]


class InstallProgram(install_scripts):
    """Installs the program, which setuptools, knowing only of Python scripts, would skip."""

    def run(self):
        copy_scripts.run(self)


class BuildPackage(build_py):
    """Adds the changed-lines script of scripts/ to the package, so that one file serves the
    source tree and the `quorvel-changed-lines` command."""

    def run(self):
        super().run()
        target = Path(self.build_lib) / "quorvel" / "_changed_lines.py"
        self.mkpath(str(target.parent))
        self.copy_file(str(ROOT / "scripts" / "changed-lines"), str(target))


class SourceWithPackages(sdist):
    """A source distribution that carries the pinned tree-sitter npm packages, so that building
    it needs neither npm nor the network."""

    def run(self):
        subprocess.run(["cmake", "-DDIR=%s" % (ROOT / "npm-packages"), "-P",
                        str(ROOT / "cmake" / "fetch_npm_sources.cmake")], check=True)
        super().run()


class PlatformWheel(bdist_wheel):
    """Tags the wheel by what the built program needs: any Python 3, no ABI, and the platform
    that the program's shared libraries and glibc symbol versions allow."""

    def get_tag(self):
        program = Path(self.get_finalized_command("build_scripts").build_dir) / "quorvel"
        return "py3", "none", platform_tag(program)

    def egg2dist(self, egginfo_path, distinfo_path):
        """Adds the licence text of every component the program holds under licenses/ of the
        .dist-info, each named by a License-File field of the metadata."""
        super().egg2dist(egginfo_path, distinfo_path)
        # Metadata prepared before the build has no program yet, so no licences to name.
        if self.distribution.licenses_dir is None:
            return
        texts = sorted(Path(self.distribution.licenses_dir).glob("*.txt"))
        target = Path(distinfo_path) / "licenses"
        target.mkdir(exist_ok=True)
        for text in texts:
            shutil.copy2(text, target / text.name)
        metadata = Path(distinfo_path) / "METADATA"
        headers, separator, body = metadata.read_text(encoding="utf-8").partition("\n\n")
        fields = "".join("\nLicense-File: licenses/%s" % text.name for text in texts)
        metadata.write_text(headers + fields + separator + body, encoding="utf-8")


class ProgramDistribution(Distribution):
    """A distribution with a native program: its files belong in platlib, its wheel is not pure."""

    licenses_dir = None  # set by the program's build

    def has_scripts(self):
        return True

    def has_ext_modules(self):
        return True


setup(
    version=project_version(),
    distclass=ProgramDistribution,
    data_files=[("share/man/man1", [str(MAN_PAGE)])] if shutil.which("help2man") else [],
    cmdclass={"build_scripts": BuildProgram, "install_scripts": InstallProgram, "build_py": BuildPackage,
              "bdist_wheel": PlatformWheel, "sdist": SourceWithPackages},
)

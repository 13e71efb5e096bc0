#!/usr/bin/env python3
"""Prints the wheel platform tag that a Linux program allows, read from its dynamic section.

A program that loads nothing but the C library (with its loader), libm, libpthread and libgcc_s from the
system runs on every glibc Linux whose glibc is at least the highest GLIBC_ symbol version it
needs: `manylinux_<major>_<minor>_<machine>`. Anything else ties it to this kind of machine:
`linux_<machine>`.

Usage: scripts/wheel_tag.py PROGRAM
"""

import platform
import re
import subprocess
import sys

# The dynamic loader is part of the C library: a program that uses thread-local storage from
# static code links to it by name.
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libgcc_s.so.1", "ld-linux-x86-64.so.2"}


def needed_libraries(program):
    """The DT_NEEDED entries of `program`, in order."""
    dynamic = subprocess.run(["readelf", "--wide", "--dynamic", str(program)], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


def glibc_versions(program):
    """The GLIBC_x.y symbol versions that `program` requires, as (x, y) pairs."""
    versions = subprocess.run(["readelf", "--wide", "--version-info", str(program)], check=True,
                              stdout=subprocess.PIPE, text=True).stdout
    needs = versions.split("Version needs section", 1)
    if len(needs) < 2:
        return set()
    return {(int(major), int(minor))
            for major, minor in re.findall(r"Name: GLIBC_(\d+)\.(\d+)", needs[1])}


def platform_tag(program):
    machine = platform.machine()
    if not set(needed_libraries(program)) <= SYSTEM_LIBRARIES:
        return "linux_" + machine
    major, minor = max(glibc_versions(program), default=(2, 17))
    return f"manylinux_{major}_{minor}_{machine}"


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    print(platform_tag(sys.argv[1]))

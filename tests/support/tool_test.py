"""tool_test.py -- what the Python tests of the tools share: their command
line (the programs under test and the work folder, made absolute), a work
folder made afresh, a program run in it, and unittest's main.

    args = start(paths, optional=(), configure=None)

parses --NAME PATH for each name of paths (required) and of optional (which
may be absent), and the options configure(parser) adds; makes the paths
absolute and args.work an empty folder. Then main() runs the test cases,
with what the command line held besides as unittest's arguments.
"""
import argparse
import os
import shutil
import subprocess
import sys
import unittest

_REST = []


def start(paths, optional=(), configure=None):
    p = argparse.ArgumentParser()
    for name in paths:
        p.add_argument("--" + name, required=True)
    for name in optional:
        p.add_argument("--" + name)
    if configure is not None:
        configure(p)
    args, rest = p.parse_known_args()
    for name in tuple(paths) + tuple(optional):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    _REST[:] = rest
    return args


def main():
    unittest.main(argv=[sys.argv[0]] + _REST, verbosity=2)


def run(cwd, *argv, expect=None, timeout=120):
    """Runs argv in cwd, its output as text; fails saying what it wrote when
    expect is given and its exit status differs."""
    r = subprocess.run([str(a) for a in argv], capture_output=True, text=True, cwd=cwd, timeout=timeout)
    if expect is not None and r.returncode != expect:
        raise AssertionError("%s exited %d, expected %d\nstdout:\n%s\nstderr:\n%s" % (
            " ".join(map(str, argv)), r.returncode, expect, r.stdout[-3000:], r.stderr[-3000:]))
    return r

#!/usr/bin/env python3
"""Names every test the last ctest run of a build tree skipped, with the
reason the test gave, so that a skip never passes without a word.

  scripts/skipped-tests.py BUILD_DIR

Reads BUILD_DIR/Testing/Temporary/LastTest.log. A test is skipped when
ctest says so: GoogleTest's "[  SKIPPED ]" or the test's own "...: skipped:
REASON" line (the tests' SKIP_REGULAR_EXPRESSION). The reason is GoogleTest's
message after its "Skipped" line, or the text after "skipped:". Prints one
line per skipped test ("skipped: NAME: REASON"), or nothing.
"""
import os
import re
import sys


def blocks(log):
    """(name, output) of every test in the log."""
    for m in re.finditer(r"^\d+/\d+ Testing: (.+?)\n.*?^Output:\n-+\n(.*?)^<end of output>", log,
                         re.M | re.S):
        yield m.group(1), m.group(2)


def reasons(output):
    """Every skip in one test's output (a GoogleTest program may skip
    several of its cases), each with its reason."""
    found = []
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if re.search(r":\d+: Skipped$", line):
            found.append(lines[i + 1].strip() if i + 1 < len(lines) and lines[i + 1].strip() else "no reason given")
            continue
        m = re.search(r": skipped: (.+)$", line)
        if m:
            found.append(m.group(1).strip())
    if not found and "[  SKIPPED ]" in output:
        found.append("no reason given")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: skipped-tests.py BUILD_DIR")
    path = os.path.join(sys.argv[1], "Testing", "Temporary", "LastTest.log")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            log = f.read()
    except OSError as e:
        sys.exit("skipped-tests: %s: %s" % (path, e.strerror))
    shown = set()
    for name, output in blocks(log):
        for why in reasons(output):
            line = "skipped: %s: %s" % (name, why)
            if line not in shown:
                shown.add(line)
                print(line)


if __name__ == "__main__":
    main()

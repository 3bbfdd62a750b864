"""No committed file names a folder of one machine: a home or user folder,
a work folder, root's home, or a folder below /tmp, as a build or a test
leaves them in a script, a doc or a note. Defaults are relative to the tree
or a build folder, or given as arguments. Fails with FILE:LINE for each.

The system's folders as such stay allowed: /tmp alone (the temporary
folder when TMPDIR is unset, and the sticky folder docs/hosts.md speaks of),
/usr, /dev, /proc, /etc. The allow-list below names each other exception
with its reason.

    python3 machine_paths_test.py SOURCE_DIR      checks the patterns, then
                                                  scans the files git tracks
    python3 machine_paths_test.py --self-test     checks the patterns only
"""
import os
import re
import subprocess
import sys

# The work folder is written in two pieces, so that this file does not name
# one itself.
WORK = "/" + "work"

# A folder of one machine, where it starts a path (not inside a longer
# word or a relative path such as build/tmp/x).
PATTERNS = [
    ("a home folder", re.compile(r"(?<![\w.~$/})-])/home/[\w.-]+")),
    ("root's home", re.compile(r"(?<![\w.~$/})-])/root(?:/|\b(?![.-]))")),
    ("a work folder", re.compile(r"(?<![\w.~$/})-])" + WORK + r"/[\w.-]+")),
    ("a macOS user folder", re.compile(r"(?<![\w.~$/})-])/Users/[\w.-]+")),
    ("a folder below /tmp", re.compile(r"(?<![\w.~$/})-])/tmp/[\w.-]+")),
    ("a Windows user folder", re.compile(r"(?i)\b[a-z]:[\\/]+(?:users|documents and settings)[\\/]")),
]

# (file, text on the line): a use that names no folder of a machine.
ALLOWED = [
    # This test's own patterns and cases.
    ("tests/install/machine_paths_test.py", ""),
]

# Files whose bytes are not text.
BINARY = re.compile(r"\.(png|pdf|geo|ico|gz|zip)$")


def findings(name, text):
    for number, line in enumerate(text.split("\n"), 1):
        for what, pattern in PATTERNS:
            match = pattern.search(line)
            if match and not any(name == f and part in line for f, part in ALLOWED):
                yield number, what, match.group(0)


def scan(source):
    names = subprocess.run(["git", "-C", source, "ls-files", "-z"], check=True,
                           stdout=subprocess.PIPE).stdout.decode().split("\0")
    found = []
    scanned = 0
    for name in names:
        path = os.path.join(source, name)
        if not name or BINARY.search(name) or not os.path.isfile(path) or os.path.islink(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if b"\0" in data:
            continue
        scanned += 1
        for number, what, text in findings(name, data.decode("utf-8", "replace")):
            found.append("%s:%d: %s (%s)" % (name, number, text, what))
    return scanned, found


# Lines that must be found, and lines that must not.
CASES_FOUND = [
    "cd /home/alice/geoexport && make",
    "--work /tmp/some-bench",
    "build in " + WORK + "/checkout/build/default",
    "HOME=/root",
    "cp x /root/.cache/y",
    "C:\\Users\\bob\\geo",
    "c:/users/bob/geo",
    "\"/tmp/abc\"",
]
CASES_NOT_FOUND = [
    "(root's file in a sticky folder such as /tmp, a file",
    "(`geo-inspect: /tmp: Is a directory`)",
    "std::string(tmp != nullptr ? tmp : \"/tmp\") + \"/load_fuzz.\"",
    "--work build/viewer-bench",
    "$HOME/geoexport",
    "${CMAKE_BINARY_DIR}/tmp/x",
    "build/tmp/cases",
    "set(root ${WORK}/root)",
    "$(pwd)/tmp/x",
    "/usr/share/doc/geoexport",
    "the root/branch of the tree",
    "chroot/x and fakeroot",
]


def self_test():
    bad = 0
    for line in CASES_FOUND:
        if not list(findings("x", line)):
            print("not found: %r" % line)
            bad += 1
    for line in CASES_NOT_FOUND:
        got = list(findings("x", line))
        if got:
            print("found in %r: %s" % (line, got))
            bad += 1
    print("machine_paths_test --self-test: %d cases, %d wrong" % (len(CASES_FOUND) + len(CASES_NOT_FOUND), bad))
    return 1 if bad else 0


def main(argv):
    if argv == ["--self-test"]:
        return self_test()
    # The patterns first: a scan that cannot find anything passes nothing.
    if self_test() != 0:
        return 1
    scanned, found = scan(argv[0])
    for line in found:
        print(line)
    print("machine_paths_test: %d files scanned, %d absolute folders of a machine" % (scanned, len(found)))
    return 1 if found or scanned == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

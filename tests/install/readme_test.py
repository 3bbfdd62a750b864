"""Runs README.md block by block, in its order, then the blocks of every
page of docs/ that it links to and that marks its blocks, page by page in
the order the README first links them, in a fresh copy of the tree (the files git tracks or would
track, as a clone of them holds), the way a reader types them at the top of
that copy: what the README and the manual show is what the library, its
install and its tools do.

Every fenced block carries a marker on the line above it:

    <!-- readme-test -->                run here:
        sh       a bash script (set -euo pipefail) that must exit 0;
        console  "$ " lines are commands; the lines below each, up to the
                 next command, are its output (stdout and stderr), compared
                 exactly;
    <!-- readme-test: file PATH -->     the block is the file PATH (a CMake
                                        project, a C or C++ program), written
                                        for the blocks after it to use;
    <!-- readme-test: windows -->       run by the Windows install tests
                                        (win32_install_test.cmake), not here;
    <!-- readme-test: not run: WHY -->  never run; the summary names it, why.

A block without a marker fails the test, as does a link of the README to a
page of docs/ that the tree does not hold. The blocks share one shell
environment, so that what one exports (PREFIX, PATH) holds for the next.
HOME is a fresh folder, so that the README's `export PREFIX="$HOME/..."`
installs into the test's own folder; nothing of the tools is on the PATH
until the README puts it there.

    python3 readme_test.py README WORK [--print-blocks KIND | --check-build-folders]

--print-blocks prints, as JSON, the blocks of a marker kind ("windows",
"file"), for the Windows test to run them. --check-build-folders only
checks (as every run does first) that no Windows block builds in a folder
that a block run here builds in (cmake -B, cmake --build).
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

MARKER = re.compile(r"^<!-- readme-test(?:: (file|windows|not run)(?:[: ] *(.*?))?)? -->$")
TOOLS = ("geo-inspect", "geo-demo", "geo-render", "geo-copy", "geo-convert", "geo-diff", "geo-sample")


def documents(readme):
    """README.md, then the pages of docs/ it links to, in the order it first
    links them, each as (name, path): name is the path in the tree."""
    top = os.path.dirname(os.path.abspath(readme))
    found = [(os.path.basename(readme), readme)]
    text = open(readme, encoding="utf-8").read()
    for page in re.findall(r"\]\((docs/[^)#\s]+\.md)(?:#[^)\s]*)?\)", text):
        if page not in [name for name, _ in found]:
            found.append((page, os.path.join(top, page)))
    return found


def blocks(name, readme):
    """(name, line, kind, argument, language, body) for every fenced block
    of the file readme, called name; kind is None for a block with no
    marker."""
    lines = open(readme, encoding="utf-8").read().split("\n")
    found = []
    k = 0
    while k < len(lines):
        fence = re.match(r"^```(\S*)\s*$", lines[k])
        if fence:
            end = k + 1
            while end < len(lines) and lines[end] != "```":
                end += 1
            marker = MARKER.match(lines[k - 1].strip()) if k > 0 else None
            if marker:
                kind = marker.group(1) or "run"
                argument = (marker.group(2) or "").strip()
            else:
                kind, argument = None, ""
            found.append((name, k + 1, kind, argument, fence.group(1), lines[k + 1:end]))
            k = end
        elif MARKER.match(lines[k].strip()) and not re.match(r"^```", lines[k + 1] if k + 1 < len(lines) else ""):
            raise SystemExit("%s:%d: a readme-test marker not followed by a fenced block" % (name, k + 1))
        k += 1
    return found


def fresh_copy(source, target):
    """Copies the files of source that git tracks or would track into
    target, as a clone (with the working tree's edits) would hold them."""
    names = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           check=True, stdout=subprocess.PIPE).stdout.decode().split("\0")
    for name in names:
        if not name:
            continue
        src = os.path.join(source, name)
        if not os.path.lexists(src):
            continue  # deleted in the working tree
        dst = os.path.join(target, name)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        if os.path.islink(src):
            os.symlink(os.readlink(src), dst)
        else:
            shutil.copy2(src, dst)


def clean_path(path):
    """PATH without any folder that holds one of the tools."""
    kept = [d for d in path.split(os.pathsep)
            if d and not any(os.path.exists(os.path.join(d, tool)) for tool in TOOLS)]
    return os.pathsep.join(kept)


class Shell:
    """Commands run in bash one after another, sharing their exported
    environment through a state file."""

    def __init__(self, work, cwd, env):
        self.cwd = cwd
        self.env = env
        self.state = os.path.join(work, "shell-state.sh")
        with open(self.state, "w") as f:
            f.write("")

    def run(self, script, strict):
        text = ("set -euo pipefail\n" if strict else "") + "source %s\n" % shlex.quote(self.state)
        # The exports are kept only when the script gets to its end.
        text += script + "\nexport -p > %s.new && mv %s.new %s\n" % ((shlex.quote(self.state),) * 3)
        return subprocess.run(["bash", "-c", text], cwd=self.cwd, env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=1800)


def build_folders(body):
    """The folders a block's commands configure or build (cmake -B DIR,
    cmake --build DIR), console prompts dropped."""
    text = " ".join(line[2:] if line.startswith("$ ") else line for line in body).replace("\\", " ")
    return set(re.findall(r"(?:\s-B\s*|cmake --build\s+)([^\s;&|>]+)", text))


def shared_build_folders(found):
    """One line for each folder that a Windows block builds in and a block
    run natively builds in too: run in the README's order, the second would
    build over the first (a Windows program where the native one was)."""
    native = set()
    for _, _, kind, _, _, body in found:
        if kind == "run":
            native |= build_folders(body)
    return ["%s:%d: the Windows block builds in %s, which a native block builds in too" % (name, line, folder)
            for name, line, kind, _, _, body in found if kind == "windows"
            for folder in sorted(build_folders(body) & native)]


def main(argv):
    readme, work = argv[0], argv[1]
    missing = []
    found = []
    for k, (name, path) in enumerate(documents(readme)):
        if os.path.exists(path):
            page = blocks(name, path)
            # A page of docs/ is the manual's only where it marks its blocks
            # (the format's byte dumps are not commands).
            if k == 0 or any(kind is not None for _, _, kind, _, _, _ in page):
                found += page
        else:
            missing.append("%s: README.md links to it, and the tree does not hold it" % name)
    if len(argv) > 3 and argv[2] == "--print-blocks":
        print(json.dumps([{"file": name, "line": line, "argument": argument, "language": language, "body": body}
                          for name, line, kind, argument, language, body in found if kind == argv[3]]))
        return 0
    shared = missing + shared_build_folders(found)
    if len(argv) > 2 and argv[2] == "--check-build-folders":
        print("\n".join(shared) or "readme_test: every Windows block builds in a folder of its own")
        return 1 if shared else 0

    source = os.path.dirname(os.path.abspath(readme))
    shutil.rmtree(work, ignore_errors=True)
    clone = os.path.join(work, "clone")
    home = os.path.join(work, "home")
    os.makedirs(clone)
    os.makedirs(home)
    fresh_copy(source, clone)
    env = dict(os.environ)
    for name in ("GEOEXPORT_LIBRARY", "LD_LIBRARY_PATH", "PKG_CONFIG_PATH", "TRACE", "TRACE_MEM", "TRACE_LIB",
                 "PREFIX", "DIR", "CMAKE_PREFIX_PATH", "MAKEFLAGS"):
        env.pop(name, None)
    env["HOME"] = home
    env["PATH"] = clean_path(env["PATH"])
    shell = Shell(work, clone, env)

    failures = len(shared)
    for line in shared:
        print(line)
    ran = 0
    if not any(kind == "run" for _, _, kind, _, _, _ in found):
        print("readme_test: no block of %s is marked to be run" % readme)
        failures += 1
    for name, line, kind, argument, language, body in found:
        where = "%s:%d (%s)" % (name, line, language or "no language")
        if kind is None:
            print("%s: a fenced block with no readme-test marker (run, file PATH, windows or not run: WHY)" % where)
            failures += 1
        elif kind == "not run":
            if not argument:
                print("%s: 'not run' says no reason" % where)
                failures += 1
            else:
                print("%s: not run: %s" % (where, argument))
        elif kind == "windows":
            print("%s: not run here: the Windows install tests run it" % where)
        elif kind == "file":
            path = os.path.normpath(os.path.join(clone, argument))
            if not argument or not path.startswith(clone + os.sep):
                print("%s: 'file' names no path inside the tree: %r" % (where, argument))
                failures += 1
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(body) + "\n")
            print("%s: written as %s" % (where, argument))
        elif language == "sh":
            ran += 1
            r = shell.run("\n".join(body), strict=True)
            if r.returncode != 0:
                print("%s: exit %d\n%s" % (where, r.returncode, r.stdout))
                failures += 1
        elif language == "console":
            ran += 1
            steps = []
            for text in body:
                if text.startswith("$ "):
                    steps.append((text[2:], []))
                elif steps:
                    steps[-1][1].append(text)
                else:
                    raise SystemExit("%s: output before the first command" % where)
            for command, expected in steps:
                r = shell.run(command, strict=False)
                got = r.stdout.rstrip("\n").split("\n") if r.stdout else []
                if got != expected:
                    print("%s: $ %s\n  README shows:\n%s\n  the command printed:\n%s"
                          % (where, command, "\n".join("    " + e for e in expected),
                             "\n".join("    " + g for g in got)))
                    failures += 1
        else:
            print("%s: no way to run a %s block here (mark it file PATH or not run: WHY)" % (where, language))
            failures += 1
    print("readme_test: %d blocks, %d run, %d failed" % (len(found), ran, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

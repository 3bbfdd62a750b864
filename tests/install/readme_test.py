"""Runs the examples of README.md that are marked to be run, so that what
the README shows is what the library and its tools do.

A fenced block right below a line "<!-- readme-test -->" is run, in the
order of the README, in one scratch folder, with PREFIX set to a fresh
install of the build tree (cmake --install) and PREFIX/bin first on PATH:

    sh       a bash script (set -euo pipefail) that must exit 0;
    console  "$ " lines are commands; the lines below each, up to the next
             command, are its output (stdout and stderr), compared exactly;
    c        the body of main(), compiled against the install with the
             flags pkg-config gives for geoexport, then run: it must exit 0.

    python3 readme_test.py README BUILD_DIR WORK C_COMPILER
"""
import os
import re
import shutil
import subprocess
import sys

MARKER = "<!-- readme-test -->"


def blocks(readme):
    lines = open(readme).read().split("\n")
    found = []
    k = 0
    while k < len(lines):
        if lines[k].strip() == MARKER:
            fence = re.match(r"^```(\w+)\s*$", lines[k + 1] if k + 1 < len(lines) else "")
            if not fence:
                raise SystemExit("readme_test: line %d: %s is not followed by a fenced block" % (k + 1, MARKER))
            end = k + 2
            while end < len(lines) and lines[end] != "```":
                end += 1
            found.append((k + 2, fence.group(1), lines[k + 2:end]))
            k = end
        k += 1
    return found


def main(readme, build_dir, work, c_compiler):
    shutil.rmtree(work, ignore_errors=True)
    prefix = os.path.join(work, "prefix")
    run_dir = os.path.join(work, "run")
    os.makedirs(run_dir)
    subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    env = dict(os.environ)
    for name in ("GEOEXPORT_LIBRARY", "LD_LIBRARY_PATH", "PKG_CONFIG_PATH", "TRACE", "TRACE_MEM", "TRACE_LIB"):
        env.pop(name, None)
    env["PREFIX"] = prefix
    env["PATH"] = os.path.join(prefix, "bin") + os.pathsep + env["PATH"]

    failures = 0
    found = blocks(readme)
    for line, kind, body in found:
        where = "README.md:%d (%s)" % (line, kind)
        if kind == "sh":
            script = "set -euo pipefail\n" + "\n".join(body) + "\n"
            r = subprocess.run(["bash", "-c", script], cwd=run_dir, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
            if r.returncode != 0:
                print("%s: exit %d\n%s" % (where, r.returncode, r.stdout))
                failures += 1
        elif kind == "console":
            steps = []
            for text in body:
                if text.startswith("$ "):
                    steps.append((text[2:], []))
                elif steps:
                    steps[-1][1].append(text)
                else:
                    raise SystemExit("%s: output before the first command" % where)
            for command, expected in steps:
                r = subprocess.run(["bash", "-c", command], cwd=run_dir, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
                got = r.stdout.rstrip("\n").split("\n") if r.stdout else []
                if got != expected:
                    print("%s: $ %s\n  README shows:\n%s\n  the command printed:\n%s"
                          % (where, command, "\n".join("    " + e for e in expected),
                             "\n".join("    " + g for g in got)))
                    failures += 1
        elif kind == "c":
            source = os.path.join(run_dir, "readme_%d.c" % line)
            with open(source, "w") as f:
                f.write("#include <stdint.h>\n#include <stdio.h>\n#include \"geoexport.h\"\n\nint main(void) {\n")
                f.write("\n".join(body) + "\n    return 0;\n}\n")
            flags = subprocess.run(["pkg-config", "--cflags", "--libs", "geoexport"], check=True, text=True,
                                   stdout=subprocess.PIPE,
                                   env=dict(env, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
                                   ).stdout.split()
            program = source[:-2]
            r = subprocess.run([c_compiler, "-std=c99", "-Wall", "-Werror", source] + flags +
                               ["-Wl,-rpath," + os.path.join(prefix, "lib"), "-o", program],
                               cwd=run_dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if r.returncode == 0:
                r = subprocess.run([program], cwd=run_dir, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
            if r.returncode != 0:
                print("%s: exit %d\n%s" % (where, r.returncode, r.stdout))
                failures += 1
        else:
            print("%s: no way to run a %s block" % (where, kind))
            failures += 1
    if not found:
        print("readme_test: no block of %s is marked %s" % (readme, MARKER))
        failures += 1
    print("readme_test: %d blocks run, %d failed" % (len(found), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))

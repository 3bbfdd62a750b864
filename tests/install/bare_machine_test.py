"""The demo and the test suite's configure on a machine that has only a
compiler, CMake and make besides its base system.

Such a machine is made of this one: PATH is a folder of links to the
programs of Debian's required packages (what a minimal install has; apt
left out, so that nothing is installed from here), of the compiler's
packages, of cmake and of make, and the configure searches no system folder
(CMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF). Every other program is absent:
python3 (a stand-in on that PATH notes it if it is ever run, and fails), pkg-config
(so no cairo), help2man, lintian, dpkg-buildpackage, chromium, ninja.

  bare_machine_test.py --source DIR --work DIR --case demo
      scripts/demo.sh runs to its end: it names what it lacks, builds,
      writes the geometry file, its report, the SVG and the page, and says
      in one line that PNG and PDF are skipped and why.
  bare_machine_test.py --source DIR --work DIR --case tests --gtest-dir DIR --ctest EXE
      the suite configures with GoogleTest and Python given, and the tests
      whose programs are absent (the Debian packages', the install's, the killed save's)
      are skipped at test time, saying why; with GEOEXPORT_REQUIRE_TEST_TOOLS
      the configure stops instead, naming the first missing program.

Skipped, saying why, where dpkg-query is missing (not a Debian machine).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

SYSTEM = "/usr/bin:/bin:/usr/sbin:/sbin"
# What the demo needs: the compiler (with its assembler and linker), CMake,
# make.
# The tests whose programs are absent there, and the start of what each says.
SKIPPED = {
    "debian_packages": "dpkg-buildpackage, dpkg-checkbuilddeps or lintian was not found at configure time",
    "install_consumers": "pkg-config was not found at configure time",
    "kill_during_save": "strace was not found at configure time",
}
NEEDED = ("cc", "c++", "gcc", "g++", "cpp", "as", "ld", "ar", "ranlib", "nm", "objdump", "cmake", "make")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(cmd, env, cwd=None):
    r = subprocess.run(cmd, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def owner(path):
    """The package that holds path, or None."""
    r = subprocess.run(["dpkg-query", "-S", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        return None
    return r.stdout.decode().split(":", 1)[0].split(",")[0].strip()


def bare_path(work):
    """A folder of links to the programs of the bare machine, and the
    stand-in python3's note file."""
    dpkg_query = shutil.which("dpkg-query", path=SYSTEM)
    if not dpkg_query:
        print("bare_machine: skipped: dpkg-query not found (the bare machine is made of Debian's packages)")
        sys.exit(0)
    listed = subprocess.run([dpkg_query, "-W", "-f", "${Package} ${Priority} ${Status}\n"], check=True,
                            stdout=subprocess.PIPE).stdout.decode().splitlines()
    packages = {f[0].split(":")[0] for f in (line.split() for line in listed)
                if len(f) >= 5 and f[1] == "required" and f[-1] == "installed"}
    packages.discard("apt")
    links = {}
    for name in NEEDED:
        found = shutil.which(name, path=SYSTEM)
        if not found:
            fail("%s is not installed here, so no bare machine can be made of this one" % name)
        links[name] = found
        for path in (found, os.path.realpath(found)):
            for candidate in (path, path.replace("/usr/bin/", "/bin/", 1)):
                package = owner(candidate)
                if package:
                    packages.add(package)
    files = subprocess.run([dpkg_query, "-L"] + sorted(packages), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL).stdout.decode().splitlines()
    for path in files:
        folder, name = os.path.split(path)
        if folder in ("/bin", "/usr/bin", "/sbin", "/usr/sbin") and os.path.isfile(path) \
                and os.access(path, os.X_OK):
            links.setdefault(name, path)
    for absent in ("python3", "pkg-config", "apt-get", "lintian", "dpkg-buildpackage", "chromium", "help2man"):
        if absent in links:
            fail("%s would be on the bare machine's PATH (from %s)" % (absent, links[absent]))
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    for name, target in links.items():
        os.symlink(target, os.path.join(bin_dir, name))
    note = os.path.join(work, "python3-ran")
    with open(os.path.join(bin_dir, "python3"), "w") as f:
        f.write("#!/bin/sh\necho \"$0 $*\" >> '%s'\nexit 1\n" % note)
    os.chmod(os.path.join(bin_dir, "python3"), 0o755)
    env = {"PATH": bin_dir, "HOME": work, "LC_ALL": "C.UTF-8", "CMAKE_BUILD_PARALLEL_LEVEL": "4"}
    return env, note


# The configure looks for a Python to record for geo-convert's DXF import
# (CMake's FindPython3, then each python3 on the PATH, asked for its path
# under -I). Those probes may meet the stand-in, which fails them, so that
# nothing is recorded; any other run of it is a step that needs Python.
PROBES = ("-c import sys; sys.stdout.write('.'.join([str(x) for x in sys.version_info[:3]]))",
          "-I -c import sys; print(sys.executable)")


def check_python_runs(note, build=None):
    if os.path.exists(note):
        with open(note) as f:
            runs = [line.rstrip("\n").split(" ", 1) for line in f]
        others = [" ".join(r) for r in runs if len(r) < 2 or r[1] not in PROBES]
        if others:
            fail("python3 ran from the PATH, not as the configure's probe: " + "; ".join(others))
    if build is None:  # a configure given a Python of its own may record it
        return
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("GEOEXPORT_PYTHON_INTERPRETER:") and line.split("=", 1)[1].strip():
                fail("the configure recorded an interpreter the bare machine does not have: " + line.strip())


def demo_case(args, env, note):
    out = os.path.join(args.work, "out")
    build = os.path.join(args.work, "build")
    rc, text = run(["bash", os.path.join(args.source, "scripts", "demo.sh"), "--build", build, out, "--",
                    "-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF"], env)
    print(text[-6000:])
    if rc != 0:
        fail("demo.sh exited %d" % rc)
    lines = text.splitlines()
    if not any(line.startswith("demo: not installed: pkg-config libcairo2-dev") for line in lines):
        fail("demo.sh did not name pkg-config and libcairo2-dev as missing")
    skips = [line for line in lines if "PNG and PDF" in line]
    if len(skips) != 1 or "built without cairo" not in skips[0]:
        fail("not one line on PNG and PDF saying why they are skipped: %r" % skips)
    for name in ("demo.png", "demo.pdf"):
        if os.path.exists(os.path.join(out, name)):
            fail(name + " written by a build without cairo")
    with open(os.path.join(out, "demo.geo"), "rb") as f:
        head = f.read(30)
    # A 16-byte section header, then "GEOMETRY" and "2.02", each after its
    # length byte.
    if head[16:30] != b"\x08GEOMETRY\x042.02":
        fail("demo.geo does not begin as a geometry file: %r" % head)
    with open(os.path.join(out, "demo.inspect.txt"), encoding="utf-8") as f:
        report = f.read()
    if not report.rstrip().endswith("; valid"):
        fail("geo-inspect did not find demo.geo valid:\n" + report[-500:])
    with open(os.path.join(out, "demo.svg"), encoding="utf-8") as f:
        if "<svg" not in f.read(4000):
            fail("demo.svg holds no svg element")
    with open(os.path.join(out, "demo.html"), encoding="utf-8") as f:
        if "<canvas" not in f.read():
            fail("demo.html holds no canvas")
    check_python_runs(note, build)


def tests_case(args, env, note):
    configure = ["cmake", "-S", args.source, "-DGEOEXPORT_BUILD_BENCH=OFF", "-DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF",
                 "-DGTest_DIR=" + args.gtest_dir, "-DPython3_EXECUTABLE=" + sys.executable]
    build = os.path.join(args.work, "build")
    rc, text = run(configure + ["-B", build], env)
    if rc != 0:
        fail("the suite's configure failed without the test-only programs:\n" + text[-4000:])
    rc, text = run([args.ctest, "-R", "^(%s)$" % "|".join(SKIPPED)], env, cwd=build)
    print(text)
    if rc != 0 or text.count("(Skipped)") != len(SKIPPED):
        fail("not all of %s were skipped" % ", ".join(SKIPPED))
    rc, text = run([sys.executable, "-I", os.path.join(args.source, "scripts", "skipped-tests.py"), build], env)
    print(text)
    for name, program in SKIPPED.items():
        line = "skipped: %s: %s" % (name, program)
        if line not in text:
            fail("skipped-tests.py does not say: " + line)
    rc, text = run(configure + ["-B", os.path.join(args.work, "required"), "-DGEOEXPORT_REQUIRE_TEST_TOOLS=ON"],
                   env)
    said = " ".join(text.split())
    if rc == 0 or not re.search(r"Error at .*: (%s) not found \(GEOEXPORT_REQUIRE_TEST_TOOLS is on" % "|".join(
            ("strace", "pkg-config", "dpkg-buildpackage", "lintian", "dpkg-checkbuilddeps")), said):
        fail("with GEOEXPORT_REQUIRE_TEST_TOOLS the configure did not stop at a missing program:\n" + text[-3000:])
    check_python_runs(note)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--case", choices=("demo", "tests"), required=True)
    p.add_argument("--gtest-dir")
    p.add_argument("--ctest")
    args = p.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    env, note = bare_path(args.work)
    (demo_case if args.case == "demo" else tests_case)(args, env, note)
    print("bare_machine %s: ok" % args.case)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The Debian packages, as a maintainer and a user get them.

Builds the packages from debian/ with dpkg-buildpackage on a copy of the
tree (the source tree stays as it was), runs lintian on them and fails on
any error or warning that no override explains, then unpacks them into a
scratch root (dpkg-deb -x) and checks what each holds: the library's
symbols file against the header's export list, its ldconfig trigger, the
tools' manual pages and bash completion against their --help, and the
library, the tools, the C host and the Python module at work from that
root alone.

    debian_package_test.py --source DIR --work DIR --exports FILE --version V
                           --cc CC --cxx CXX [--jobs N] --program NAME=PATH...

Every program it starts by name (dpkg-buildpackage, lintian, dpkg-deb,
cmake, man, bash...) is started by the path configure found for it, given
as --program NAME=PATH: never the first of that name on PATH.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

TOOLS = ["geo-inspect", "geo-render", "geo-convert", "geo-copy", "geo-diff", "geo-demo", "geo-sample"]
PACKAGES = ["libgeoexport0", "libgeoexport-dev", "geoexport-tools", "python3-geoexport", "libgeoexport-mingw-w64-dev"]
# The Windows DLLs' trees: the mingw-w64 triplet, what objdump calls the
# file, the toolchain file's processor.
MINGW = [("i686-w64-mingw32", "pei-i386", "i686"), ("x86_64-w64-mingw32", "pei-x86-64", "x86_64")]
MAINTAINER = "geoexport maintainers <maintainers@geoexport.org>"

failures = []
# The programs' paths, from --program NAME=PATH.
PROGRAMS = {}


def fail(message):
    failures.append(message)
    print("FAIL: " + message, file=sys.stderr)


def program(name):
    """The path configure found for the program NAME; a name given without
    a path is a fault of the test's command line, not a reason to search
    PATH."""
    if "/" in name:
        return name
    if name not in PROGRAMS:
        sys.exit("no path given for %s (--program %s=PATH)" % (name, name))
    return PROGRAMS[name]


def run(args, check=True, **kwargs):
    args = [program(str(args[0]))] + list(args[1:])
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if check and result.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(map(str, args)), result.returncode, result.stdout,
                                            result.stderr))
    return result


def copy_tree(source, dest):
    """The tree's files as git knows them (tracked, or new and not ignored),
    without build folders; a tree without git is copied without build*/."""
    listed = None
    if "git" in PROGRAMS:
        listed = subprocess.run([PROGRAMS["git"], "-C", str(source), "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if listed is not None and listed.returncode == 0:
        for name in listed.stdout.decode().split("\0"):
            if not name or name.startswith("build") or not (source / name).exists():
                continue
            target = dest / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source / name, target, follow_symlinks=False)
    else:
        shutil.copytree(source, dest, symlinks=True,
                        ignore=lambda folder, names: [n for n in names if n.startswith("build") or n == ".git"]
                        if Path(folder) == source else [])


def lintian(changes, debian):
    """lintian on every package: no E: or W: tag left, every override
    explained by a comment above it and none of them stale."""
    result = run(["lintian", "--fail-on", "error,warning", "--display-info", str(changes)], check=False)
    tags = [line for line in result.stdout.splitlines() if re.match(r"^[EWIPXO]: ", line)]
    print("lintian:\n  " + "\n  ".join(tags or ["(no tags)"]))
    for line in tags:
        if line.startswith(("E: ", "W: ")):
            fail("lintian: " + line)
        if re.search(r"\b(unused|mismatched)-override\b", line):
            fail("lintian, a stale override: " + line)
    if result.returncode != 0 and not any(t.startswith(("E: ", "W: ")) for t in tags):
        fail("lintian failed (%d): %s" % (result.returncode, result.stderr.strip()))
    for overrides in sorted(debian.glob("*lintian-overrides")) + sorted(debian.glob("source/lintian-overrides")):
        # A comment explains the overrides below it, up to a blank line.
        explained = False
        for line in overrides.read_text().splitlines():
            if not line.strip():
                explained = False
            elif line.startswith("#"):
                explained = True
            elif not explained:
                fail("%s: the override '%s' has no comment giving its reason" % (overrides.name, line))


def field(control, name):
    match = re.search(r"^ ?%s: (.*(?:\n  .*)*)" % re.escape(name), control, re.M)
    return match.group(1) if match else ""


def check_control(debs, root, version, exports, multiarch):
    for package, deb in debs.items():
        info = run(["dpkg-deb", "--info", str(deb)]).stdout
        if field(info, "Maintainer") != MAINTAINER:
            fail("%s: Maintainer is '%s'" % (package, field(info, "Maintainer")))
        if field(info, "Version") != version:
            fail("%s: Version is '%s'" % (package, field(info, "Version")))
        copyright = root / "usr/share/doc" / package / "copyright"
        if not copyright.is_file() or "MIT" not in copyright.read_text() or \
                "Permission is hereby granted, free of charge" not in copyright.read_text():
            fail("%s: no copyright file naming the MIT license" % package)
        for path in re.findall(r" \./(\S*)", run(["dpkg-deb", "--contents", str(deb)]).stdout):
            if path and (not path.startswith("usr/") or path.startswith("usr/local")):
                fail("%s holds %s" % (package, path))

    # The library: its soname and links, the trigger that runs ldconfig,
    # a symbols file naming exactly the header's exports and a shlibs file.
    lib = debs["libgeoexport0"]
    libdir = root / "usr/lib" / multiarch
    major = version.split(".")[0]
    if os.readlink(libdir / ("libgeoexport.so." + major)) != "libgeoexport.so." + version:
        fail("libgeoexport.so.%s does not point to libgeoexport.so.%s" % (major, version))
    if os.readlink(libdir / "libgeoexport.so") != "libgeoexport.so." + major:
        fail("libgeoexport-dev's libgeoexport.so does not point to the soname")
    triggers = run(["dpkg-deb", "--info", str(lib), "triggers"]).stdout
    if not re.search(r"^activate-noawait ldconfig$", triggers, re.M):
        fail("libgeoexport0 has no ldconfig trigger: %r" % triggers)
    symbols = run(["dpkg-deb", "--info", str(lib), "symbols"]).stdout.splitlines()
    if not symbols or symbols[0] != "libgeoexport.so.%s libgeoexport0 #MINVER#" % major:
        fail("symbols file header: %r" % symbols[:1])
    listed = {}
    for line in symbols[1:]:
        match = re.match(r"^ (\S+)@Base (\S+)$", line)
        if match:
            listed[match.group(1)] = match.group(2)
        elif not line.startswith("* "):
            fail("symbols file line %r" % line)
    if set(listed) != set(exports):
        fail("the symbols file lists %s more and %s fewer than the header's exports" %
             (sorted(set(listed) - set(exports)), sorted(set(exports) - set(listed))))
    shlibs = run(["dpkg-deb", "--info", str(lib), "shlibs"]).stdout
    if shlibs.strip() != "libgeoexport %s libgeoexport0 (>= %s)" % (major, version):
        fail("shlibs file: %r" % shlibs)
    dynamic = run(["objdump", "-p", str(libdir / ("libgeoexport.so." + version))]).stdout
    if not re.search(r"SONAME\s+libgeoexport\.so\.%s\n" % major, dynamic):
        fail("the packaged library's soname")
    tools_info = run(["dpkg-deb", "--info", str(debs["geoexport-tools"])]).stdout
    if not re.search(r"libgeoexport0 \(>= %s\)" % re.escape(version), field(tools_info, "Depends")):
        fail("geoexport-tools does not depend on libgeoexport0: %s" % field(tools_info, "Depends"))
    for tool in TOOLS:
        if tool not in field(tools_info, "Description"):
            fail("geoexport-tools' description leaves out %s" % tool)
    python_info = run(["dpkg-deb", "--info", str(debs["python3-geoexport"])]).stdout
    for needed in ["libgeoexport0", "python3-numpy", "python3:any"]:
        if needed not in field(python_info, "Depends"):
            fail("python3-geoexport does not depend on %s: %s" % (needed, field(python_info, "Depends")))
    # geo-convert reads DXF through the Python package, which reads it with
    # ezdxf: each recommended, so that a default install reads DXF.
    for info, package, recommended in ((tools_info, "geoexport-tools", "python3-geoexport"),
                                       (python_info, "python3-geoexport", "python3-ezdxf")):
        if recommended not in re.split(r"[,\s]+", field(info, "Recommends") or ""):
            fail("%s does not recommend %s: %r" % (package, recommended, field(info, "Recommends")))


def help_options(text):
    """The options a --help lists: '-o, --output OUT' gives -o and --output."""
    options = set()
    for line in text.splitlines():
        match = re.match(r"^  (?:(-\w), )?\s*(--[\w-]+)", line)
        if match:
            options.update(o for o in match.groups() if o)
    return options


def check_tools(root, work, env):
    bindir = root / "usr/bin"
    completion = root / "usr/share/bash-completion/completions"
    bash_completion = Path("/usr/share/bash-completion/bash_completion")
    for tool in TOOLS:
        helped = run([str(bindir / tool), "--help"], env=env)
        usage = re.match(r"^usage: (%s .*)$" % tool, helped.stdout, re.M)
        if not usage:
            fail("%s --help has no usage line" % tool)
            continue
        # The manual page, rendered: its NAME, its SYNOPSIS (the usage
        # line) and every option of --help.
        page = root / "usr/share/man/man1" / (tool + ".1.gz")
        rendered = run(["man", "-l", "--warnings", str(page)], env=dict(env, MANWIDTH="2000", MAN_KEEP_FORMATTING="",
                                                                        LC_ALL="C.UTF-8"))
        text = re.sub(r".\x08", "", rendered.stdout)
        if rendered.stderr.strip():
            fail("man %s warns: %s" % (tool, rendered.stderr.strip()))
        if not re.search(r"^NAME\n\s+%s - \S" % tool, text, re.M):
            fail("the manual page of %s has no NAME line:\n%s" % (tool, text[:400]))
        synopsis = re.search(r"^SYNOPSIS\n\s+(.*)$", text, re.M)
        if not synopsis or synopsis.group(1).split() != usage.group(1).split():
            fail("the manual page's synopsis of %s is %r, its usage %r" %
                 (tool, synopsis and synopsis.group(1), usage.group(1)))
        for option in help_options(helped.stdout):
            if not re.search(r"(^|\s|,)%s\b" % re.escape(option), text, re.M):
                fail("the manual page of %s leaves out %s" % (tool, option))

        # Bash completion: bash-completion loads the file named after the
        # tool; completing "-" offers exactly the options --help lists.
        script = completion / tool
        if not script.is_file():
            fail("no bash completion for %s" % tool)
            continue
        offered = run(["bash", "-c", 'source "$1" && source "$2" && complete -p "$3" >/dev/null && '
                       'COMP_WORDS=("$3" -) COMP_CWORD=1 COMP_LINE="$3 -" COMP_POINT=${#COMP_LINE} '
                       '&& _geo_tools "$3" - "$3" && printf "%s\\n" "${COMPREPLY[@]}"',
                       "bash", str(bash_completion), str(script), tool])
        if set(offered.stdout.split()) != help_options(helped.stdout):
            fail("bash completion of %s offers %s, --help lists %s" %
                 (tool, sorted(offered.stdout.split()), sorted(help_options(helped.stdout))))
    values = run(["bash", "-c", 'source "$1" && source "$2" && COMP_WORDS=(geo-render --encoding "") '
                  'COMP_CWORD=2 COMP_LINE="geo-render --encoding " COMP_POINT=${#COMP_LINE} '
                  '&& _geo_tools geo-render "" --encoding && printf "%s\\n" "${COMPREPLY[@]}"',
                  "bash", str(bash_completion), str(completion / "geo-render")])
    if sorted(values.stdout.split()) != ["cp1252", "latin-1", "utf-8"]:
        fail("bash completion of geo-render --encoding offers %r" % values.stdout)

    # The tools at work: geo-demo finds the packaged library by itself
    # (../lib/MULTIARCH from /usr/bin), the others through the loader.
    demo, sample = work / "demo.geo", work / "sample.geo"
    run([str(bindir / "geo-demo"), str(demo)], env=dict(env, LD_LIBRARY_PATH=""))
    run([str(bindir / "geo-sample"), str(sample)], env=env)
    for written in [demo, sample]:
        report = run([str(bindir / "geo-inspect"), str(written)], env=env).stdout
        if not re.search(r"; valid(, \d+ warnings?)?$", report.strip().splitlines()[-1]):
            fail("geo-inspect %s: %s" % (written.name, report.strip().splitlines()[-1:]))
    run([str(bindir / "geo-copy"), str(demo), str(work / "copy.geo")], env=env)
    run([str(bindir / "geo-render"), "-o", str(work / "demo.svg"), str(demo)], env=env)
    run([str(bindir / "geo-convert"), "-o", str(work / "demo.dxf"), str(demo)], env=env)
    if not (work / "demo.svg").read_text().lstrip().startswith(("<?xml", "<svg")):
        fail("geo-render wrote no SVG")
    if b"SECTION" not in (work / "demo.dxf").read_bytes():
        fail("geo-convert wrote no DXF")
    # And back: the packaged importer run by /usr/bin/python3, which the
    # packages recorded, though a python3 that fails comes first on the PATH.
    fake_bin = work / "fake-bin"
    fake_bin.mkdir()
    (fake_bin / "python3").write_text("#!/bin/sh\nexit 3\n")
    (fake_bin / "python3").chmod(0o755)
    path_env = dict(env, PATH=str(fake_bin) + os.pathsep + env.get("PATH", ""))
    run([str(bindir / "geo-convert"), str(work / "demo.dxf"), "-o", str(work / "demo-back.geo")], env=path_env)
    report = run([str(bindir / "geo-inspect"), str(work / "demo-back.geo")], env=env).stdout
    if not re.search(r"; valid(, \d+ warnings?)?$", report.strip().splitlines()[-1]):
        fail("geo-inspect demo-back.geo: %s" % report.strip().splitlines()[-1:])


def check_windows(root, work, exports, version):
    """Both DLLs, each in its mingw-w64 tree: the right machine, exactly the
    header's exports, only system DLLs imported, and a host cross-built
    against the tree with the toolchain file it carries."""
    for triplet, machine, cpu in MINGW:
        tree = root / "usr" / triplet
        for path in ["bin/geoexport.dll", "bin/geoexport.dll.debug", "lib/geoexport.dll.a", "lib/geoexport.def",
                     "include/geoexport.h", "include/geoexport/geoexport.hpp",
                     "lib/cmake/geoexport/geoexportConfig.cmake", "lib/pkgconfig/geoexport.pc",
                     "share/geoexport/cmake/toolchain-%s-mingw.cmake" % cpu]:
            if not (tree / path).is_file():
                fail("libgeoexport-mingw-w64-dev does not hold usr/%s/%s" % (triplet, path))
        if (tree / "share/doc").exists():
            fail("libgeoexport-mingw-w64-dev holds documentation in usr/%s/share/doc" % triplet)
        dll = tree / "bin/geoexport.dll"
        if not dll.is_file():
            continue
        dump = run(["%s-objdump" % triplet, "-p", str(dll)]).stdout
        if not re.search(r"file format %s\n" % machine, dump):
            fail("%s is not %s" % (dll.relative_to(root), machine))
        table = dump[dump.find("[Ordinal/Name Pointer] Table"):]
        names = re.findall(r"^\s+\[\s*\d+\] (\S+)$", table, re.M)
        if sorted(names) != sorted(exports):
            fail("%s exports %s more and %s fewer than the header" % (dll.relative_to(root),
                 sorted(set(names) - set(exports)), sorted(set(exports) - set(names))))
        imported = set(n.lower() for n in re.findall(r"DLL Name: (\S+)", dump))
        if not imported or not imported <= {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll",
                                             "bcrypt.dll", "ntdll.dll"} | \
                {n for n in imported if n.startswith("api-ms-win-")}:
            fail("%s imports %s" % (dll.relative_to(root), sorted(imported)))
        toolchain = tree / ("share/geoexport/cmake/toolchain-%s-mingw.cmake" % cpu)
        build = work / ("host-" + triplet)
        run(["cmake", "-S", str(root / "usr/share/doc/libgeoexport-dev/examples/c"), "-B", str(build),
             "-DCMAKE_TOOLCHAIN_FILE=" + str(toolchain), "-DCMAKE_PREFIX_PATH=" + str(tree)])
        run(["cmake", "--build", str(build)])
        host = build / "geoexport_c_host.exe"
        if not host.is_file() or "geoexport.dll" not in run(["%s-objdump" % triplet, "-p", str(host)]).stdout:
            fail("the C host cross-built for %s does not import geoexport.dll" % triplet)


def check_development(root, work, env, cc, cxx, version, multiarch):
    """A host built against the unpacked packages alone, through the CMake
    package and through pkg-config."""
    usr = root / "usr"
    examples = usr / "share/doc/libgeoexport-dev/examples"
    for header in ["usr/include/geoexport.h", "usr/include/geoexport/geoexport.hpp"]:
        if not (root / header).is_file():
            fail("libgeoexport-dev does not hold %s" % header)
    build = work / "c-host"
    run(["cmake", "-S", str(examples / "c"), "-B", str(build), "-DCMAKE_C_COMPILER=" + cc,
         "-DCMAKE_PREFIX_PATH=" + str(usr), "-DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF"])
    run(["cmake", "--build", str(build)])
    run([str(build / "geoexport_c_host"), str(work / "c-host.geo"), version], env=env)
    loaded = run(["ldd", str(build / "geoexport_c_host")], env=env).stdout
    if not re.search(r"libgeoexport\.so\.\d+ => %s/" % re.escape(str(usr / "lib" / multiarch)), loaded):
        fail("the C host did not load the packaged library:\n" + loaded)
    pc_env = dict(env, PKG_CONFIG_LIBDIR=str(usr / "lib" / multiarch / "pkgconfig"), PKG_CONFIG_PATH="")
    if run(["pkg-config", "--modversion", "geoexport"], env=pc_env).stdout.strip() != version:
        fail("pkg-config --modversion geoexport is not %s" % version)
    flags = run(["pkg-config", "--cflags", "--libs", "geoexport"], env=pc_env).stdout.split()
    run([cc, "-std=c99", str(examples / "c/host.c")] + flags + ["-o", str(work / "host-pc")])
    run([str(work / "host-pc"), str(work / "host-pc.geo"), version], env=env)
    cpp = work / "cpp-host"
    run(["cmake", "-S", str(examples / "cpp"), "-B", str(cpp), "-DCMAKE_CXX_COMPILER=" + cxx,
         "-DCMAKE_PREFIX_PATH=" + str(usr), "-DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF"])
    run(["cmake", "--build", str(cpp)])
    run([str(cpp / "geoexport_cpp_host"), str(work / "cpp-host.geo")], env=env)
    for written in ["c-host.geo", "host-pc.geo", "cpp-host.geo"]:
        run([str(usr / "bin/geo-inspect"), str(work / written)], env=env)


def check_python(root, work, env, version):
    """The package's module under the system's Python: it finds the
    packaged library by itself and writes a file through it."""
    site = root / "usr/lib/python3/dist-packages"
    if not (site / "geoexport/__init__.py").is_file():
        fail("python3-geoexport does not hold the package geoexport")
        return
    out = work / "python.geo"
    script = ("import sys, geoexport\n"
              "lib = geoexport.load()\n"
              "v = lib.geoexport_version()\n"
              "print(geoexport.__file__); print(lib._name); print(v.decode() if isinstance(v, bytes) else v)\n"
              "with geoexport.Database() as db:\n"
              "    db.point(10, 20, 0)\n"
              "    db.confirm()\n"
              "    db.save(sys.argv[1], program='debian-test', version='1.0')\n")
    python_env = {k: v for k, v in env.items() if k != "LD_LIBRARY_PATH"}
    python_env["PYTHONPATH"] = str(site)
    loaded = run(["/usr/bin/python3", "-c", script, str(out)], env=python_env, cwd=str(work)).stdout.split()
    if len(loaded) != 3 or not loaded[0].startswith(str(site)) or \
            not loaded[1].startswith(str(root / "usr/lib")) or loaded[2] != version:
        fail("the packaged module, the library it loaded, its version: %r" % loaded)
    run([str(root / "usr/bin/geo-inspect"), str(out)], env=env)
    # The example host that libgeoexport-dev carries, over the package.
    example = root / "usr/share/doc/libgeoexport-dev/examples/python/example.py"
    run(["/usr/bin/python3", str(example), str(work / "python-example.geo")], env=python_env, cwd=str(work))
    run([str(root / "usr/bin/geo-inspect"), str(work / "python-example.geo")], env=env)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--exports", required=True, type=Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH")
    args = parser.parse_args()
    for given in args.program:
        name, _, path = given.partition("=")
        if not path:
            parser.error("--program %s: NAME=PATH" % given)
        PROGRAMS[name] = path
    source, work = args.source.resolve(), args.work.resolve()

    shutil.rmtree(work, ignore_errors=True)
    tree = work / "geoexport"
    tree.mkdir(parents=True)
    copy_tree(source, tree)
    multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.strip()
    arch = run(["dpkg-architecture", "-qDEB_HOST_ARCH"]).stdout.strip()

    # The package build runs no tests: this suite tests the build.
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DEB_", "GEOEXPORT_", "CMAKE_"))}
    env["DEB_BUILD_OPTIONS"] = "nocheck parallel=%d" % args.jobs
    built = subprocess.run([program("dpkg-buildpackage"), "-us", "-uc", "-b"], cwd=str(tree), env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    (work / "build.log").write_text(built.stdout)
    if built.returncode != 0:
        sys.exit("dpkg-buildpackage failed (%d):\n%s" % (built.returncode, built.stdout[-6000:]))
    changes = work / ("geoexport_%s_%s.changes" % (args.version, arch))
    debs = {}
    for package in PACKAGES:
        deb_arch = "all" if package.startswith("python3-") or "mingw" in package else arch
        debs[package] = work / ("%s_%s_%s.deb" % (package, args.version, deb_arch))
        if not debs[package].is_file():
            sys.exit("dpkg-buildpackage made no %s" % debs[package].name)

    lintian(changes, tree / "debian")

    root = work / "root"
    for deb in debs.values():
        run(["dpkg-deb", "-x", str(deb), str(root)])
    exports = args.exports.read_text().split()
    check_control(debs, root, args.version, exports, multiarch)
    env = {k: v for k, v in os.environ.items() if not k.startswith("GEOEXPORT_")}
    env["LD_LIBRARY_PATH"] = str(root / "usr/lib" / multiarch)
    check_tools(root, work, env)
    check_development(root, work, env, args.cc, args.cxx, args.version, multiarch)
    check_windows(root, work, exports, args.version)
    check_python(root, work, env, args.version)

    if failures:
        sys.exit("%d checks failed" % len(failures))
    print("debian packages: all checks passed")


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# scripts/demo.sh on a bare machine: a minimal Debian bookworm (debootstrap's
# minbase variant) with only g++, cmake and make installed, made afresh in
# WORK/root, with a copy of this tree (the files git tracks or would track)
# for each run. The demo runs there twice:
#   1. as the user "demo", with a python3 of its own first on the PATH that
#      notes any run: it must name pkg-config and libcairo2-dev with the
#      command that installs them, build, write the geometry file, its
#      report, the SVG and the page, and skip PNG and PDF in one line;
#   2. as root: it must install pkg-config and libcairo2-dev (apt-get) and
#      write all six outputs, the PNG and the PDF among them.
# Each run's output is in WORK/user.log and WORK/root.log; the last lines of
# each are shown, and the script exits 0 only when both runs did as said.
#
# Run as root (debootstrap, chroot, mount), on a machine that reaches a
# Debian mirror. It downloads about 170 MB and takes a minute or two, so
# scripts/test.sh does not run it: it is a check to run by hand.
#
#   scripts/bare-machine-demo.sh WORK [MIRROR]
#
#   WORK    a folder for the Debian tree and the logs (WORK/root is removed
#           and made again)
#   MIRROR  the Debian mirror (default: the first of this machine's apt
#           sources)
# The builds use CMAKE_BUILD_PARALLEL_LEVEL jobs (default 4).
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)

die() { echo "bare-machine: $*" >&2; exit 1; }
[[ $# -ge 1 && $# -le 2 && $1 != -* ]] || { sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
[[ $(id -u) -eq 0 ]] || die "must run as root (debootstrap, chroot, mount)"
debootstrap=$(PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v debootstrap) \
    || die "debootstrap is not installed (apt-get install debootstrap)"
command -v git >/dev/null || die "git is needed to copy the tree"
mkdir -p "$1"
work=$(cd "$1" && pwd)
mirror=${2:-}
if [[ -z $mirror ]]; then
    # The first "deb" source of this machine, in either format of apt.
    mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -v -- '-security' | head -n 1 || true)
    [[ -n $mirror ]] || mirror=$(sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]*\).*/\2/p' \
        /etc/apt/sources.list 2>/dev/null | head -n 1 || true)
    [[ -n $mirror ]] || die "no Debian mirror in this machine's apt sources: give MIRROR"
fi
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
target=$work/root

unmount() {
    if mountpoint -q "$target/proc" 2>/dev/null; then umount "$target/proc"; fi
}
trap unmount EXIT
unmount
rm -rf "$target"
echo "bare-machine: debootstrap bookworm (minbase, g++, cmake, make) from $mirror into $target"
start=$(date +%s)
"$debootstrap" --variant=minbase --include=g++,cmake,make bookworm "$target" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -n 20 "$work/debootstrap.log" >&2; die "debootstrap failed (its log: $work/debootstrap.log)"; }
echo "bare-machine: made in $(($(date +%s) - start)) s"
mount -t proc proc "$target/proc"
cp /etc/resolv.conf "$target/etc/resolv.conf"

in_root() { chroot "$target" /usr/bin/env -i LANG=C.UTF-8 CMAKE_BUILD_PARALLEL_LEVEL="$jobs" "$@"; }
in_root /usr/sbin/useradd -m -s /bin/bash demo
# What the bare machine has: no python3, no pkg-config, no cairo.
for absent in python3 pkg-config; do
    ! in_root /bin/sh -c "command -v $absent" >/dev/null || die "$absent is on the bare machine already"
done
copy() { # copy FOLDER_IN_ROOT: the tree, as a clone with the working tree's edits holds it
    mkdir -p "$target$1"
    git -C "$tree" ls-files -z --cached --others --exclude-standard |
        (cd "$tree" && xargs -0 sh -c 'for f; do if [ -e "$f" ]; then printf "%s\0" "$f"; fi; done' sh) |
        tar -C "$tree" --null -T - -cf - | tar -C "$target$1" -xf -
}
# The two homes, as the bare machine's passwd has them.
user_home=$(in_root /usr/bin/getent passwd demo | cut -d: -f6)
root_home=$(in_root /usr/bin/getent passwd root | cut -d: -f6)
[[ -n $user_home && -n $root_home ]] || die "no home folders in the bare machine's passwd"
copy "$user_home/geoexport"
copy "$root_home/geoexport"
# The user's own python3, first on the PATH: the demo must never run it.
# Only the configure's probes for the interpreter geo-convert records may
# meet it (CMake's FindPython3, then each python3 on the PATH asked for its
# path under -I); it fails them, so that none is recorded.
mkdir -p "$target$user_home/bin"
printf '#!/bin/sh\necho "python3 $*" >> "$HOME/python3-ran"\nexit 1\n' >"$target$user_home/bin/python3"
chmod 755 "$target$user_home/bin/python3"
in_root /bin/chown -R demo:demo "$user_home"
user=$(in_root /usr/bin/id -u demo):$(in_root /usr/bin/id -g demo)

failed=0
check() { # check WHAT CONDITION...: says what failed
    local what=$1
    shift
    if ! "$@"; then
        echo "bare-machine: FAILED: $what" >&2
        failed=1
    fi
}
has_line() { grep -q -- "$2" "$1"; }
count_is() { [[ $(grep -c -- "$2" "$1") -eq $3 ]]; }
only_probes() { # only_probes NOTE: every run noted is one of the configure's probes
    [[ ! -e $1 ]] && return 0
    local line
    while IFS= read -r line; do
        case $line in
            "python3 -c import sys; sys.stdout.write('.'.join([str(x) for x in sys.version_info[:3]]))") ;;
            "python3 -I -c import sys; print(sys.executable)") ;;
            *) echo "bare-machine: python3 ran as: $line" >&2; return 1 ;;
        esac
    done <"$1"
}
no_interpreter() { # no_interpreter CACHE: the build recorded no Python for geo-convert
    grep -q '^GEOEXPORT_PYTHON_INTERPRETER:FILEPATH=$' "$1"
}
magic() { [[ $(head -c $((${#2} / 2)) "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n') == "$2" ]]; }

echo "bare-machine: scripts/demo.sh as the user demo"
set +e
chroot --userspec="$user" "$target" /usr/bin/env -i HOME="$user_home" LANG=C.UTF-8 \
    PATH="$user_home/bin:/usr/local/bin:/usr/bin:/bin" CMAKE_BUILD_PARALLEL_LEVEL="$jobs" \
    /bin/bash -c 'cd ~/geoexport && scripts/demo.sh ~/out' >"$work/user.log" 2>&1
user_rc=$?
set -e
tail -n 4 "$work/user.log"
out=$target$user_home/out
check "the user's run exited $user_rc" test "$user_rc" -eq 0
check "the user's run did not name the missing packages" \
    has_line "$work/user.log" "^demo: not installed: pkg-config libcairo2-dev; to install them, as root:"
check "the user's run did not say once that PNG and PDF are skipped" \
    count_is "$work/user.log" "^demo: PNG and PDF skipped: geo-render was built without cairo" 1
for f in demo.geo demo.inspect.txt demo.svg demo.html; do check "the user's run wrote no $f" test -s "$out/$f"; done
for f in demo.png demo.pdf; do check "the user's run wrote $f without cairo" test ! -e "$out/$f"; done
check "python3 from the user's PATH ran, not as the configure's probe" only_probes "$target$user_home/python3-ran"
check "the user's build recorded an interpreter the machine does not have" \
    no_interpreter "$target$user_home/geoexport/build/demo/CMakeCache.txt"

echo "bare-machine: scripts/demo.sh as root"
set +e
in_root HOME="$root_home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c 'cd ~/geoexport && scripts/demo.sh ~/out' >"$work/root.log" 2>&1
root_rc=$?
set -e
tail -n 3 "$work/root.log"
out=$target$root_home/out
check "root's run exited $root_rc" test "$root_rc" -eq 0
check "root's run did not install the missing packages" \
    has_line "$work/root.log" "^demo: installing what the demo needs: pkg-config libcairo2-dev"
check "root's run skipped PNG and PDF" count_is "$work/root.log" "PNG and PDF skipped" 0
for f in demo.geo demo.inspect.txt demo.svg demo.html; do check "root's run wrote no $f" test -s "$out/$f"; done
check "root's demo.png is not a PNG" magic "$out/demo.png" 89504e470d0a1a0a # \x89PNG\r\n\x1a\n
check "root's demo.pdf is not a PDF" magic "$out/demo.pdf" 255044462d # %PDF-

if ((failed)); then
    echo "bare-machine: FAILED (logs: $work/user.log, $work/root.log)" >&2
    exit 1
fi
echo "bare-machine: ok: as the user demo and as root, in $(($(date +%s) - start)) s"

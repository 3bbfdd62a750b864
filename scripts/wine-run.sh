#!/usr/bin/env bash
# Run a Windows program under wine, non-interactively, for ctest.
#
#   wine-run.sh [--arch A] [--prefix DIR] PROGRAM.exe [ARGS...]   run a program
#   wine-run.sh [--arch A] [--prefix DIR] --init                  create/start the prefix, run nothing
#   wine-run.sh [--arch A] [--prefix DIR] --stop                  stop the prefix's wineserver
#
# The toolchain files (cmake/toolchain-*-mingw.cmake) set this script as
# CMAKE_CROSSCOMPILING_EMULATOR with "--arch win32|win64 --prefix <build
# dir>/wineprefix", so every test of one build tree shares one private wine
# prefix, whatever directory ctest starts the test in.
#
# Architecture: win32 (the default) makes a 32-bit prefix and runs programs
# with the 32-bit loader (package wine32:i386); win64 makes a 64-bit prefix
# and runs them with the 64-bit loader (package wine64).
#
# Prefix, first match wins:
#   1. $GEOEXPORT_WINEPREFIX    override (e.g. one prefix for several build trees)
#   2. --prefix DIR             what CMake passes
#   3. $PWD/.wineprefix         running by hand
# $WINEPREFIX from the caller's environment is ignored on purpose: tests
# never touch a personal ~/.wine.
#
# The prefix is created once (wineboot --init) under an flock on
# DIR.lock, so parallel ctest jobs wait for the first one instead of
# racing; a prefix whose creation did not finish is removed and made again.
#
# Speed: a cold wine start costs ~0.5 s, a start against a running
# wineserver ~0.04 s. The script keeps one wineserver running for the
# prefix, lingering $GEOEXPORT_WINESERVER_PERSIST seconds (default 10)
# after the last program exits. The server and wine's background services
# are started with stdio on /dev/null: started from a test, they would
# inherit ctest's output pipe and ctest would wait for them to exit.
# `wine-run.sh --stop` ends them at once (e.g. at the end of a CI run).
#
# The exit status is the Windows program's exit code (its low 8 bits, as
# for any Linux process). When wine itself cannot run, the script prints
# "wine-run: ERROR: ..." on stderr and exits 125; it never skips silently.
set -uo pipefail

die() { echo "wine-run: ERROR: $*" >&2; exit 125; }

prefix=""
arch=win32
while [[ $# -ge 1 ]]; do
    case "$1" in
        --prefix) [[ $# -ge 2 ]] || die "--prefix needs a folder"; prefix=$2; shift 2 ;;
        --prefix=*) prefix=${1#--prefix=}; shift ;;
        --arch) [[ $# -ge 2 ]] || die "--arch needs win32 or win64"; arch=$2; shift 2 ;;
        --arch=*) arch=${1#--arch=}; shift ;;
        *) break ;;
    esac
done
case "$arch" in win32|win64) ;; *) die "unknown --arch '$arch' (win32 or win64)" ;; esac
[[ -n "${GEOEXPORT_WINEPREFIX:-}" ]] && prefix=$GEOEXPORT_WINEPREFIX
[[ -z "$prefix" ]] && prefix="$PWD/.wineprefix"
[[ $# -ge 1 ]] || die "usage: wine-run.sh [--prefix DIR] {PROGRAM.exe [ARGS...] | --init | --stop}"
mode=run
case "$1" in --init) mode=init ;; --stop) mode=stop ;; esac

# The loader for the prefix's architecture. Debian's 'wine' command always
# prefers the 32-bit loader when both are installed; a 64-bit prefix needs
# the 64-bit one.
#
# The 64-bit loader is not position-independent: it sits at 0x7d000000, and
# without a preloader (Debian's wine64 has none) nothing reserves the page
# at 0x7ffe0000 where every Windows process has its shared user data. The
# kernel starts the C heap (brk) at a random point up to 1 GiB past the
# loader on x86-64, so about one start in five thousand found its heap on
# that page and wine exited with status 1 ("failed to map the shared user
# data", which WINEDEBUG=-all hides). Run without address randomization,
# the heap starts right after the loader, 48 MiB clear of it. (The 32-bit
# loader's heap moves by at most 32 MiB, short of the page.)
launch=()
if [[ $arch == win64 ]]; then
    wine=/usr/lib/wine/wine64
    [[ -x $wine ]] || wine=$(command -v wine64 2>/dev/null) \
        || die "wine64 not found; run scripts/install-deps.sh (package wine64)"
    export WINELOADER=$wine
    setarch=$(command -v setarch 2>/dev/null) || die "setarch not found (package util-linux)"
    launch=("$setarch" x86_64 --addr-no-randomize)
else
    wine=$(command -v wine 2>/dev/null) \
        || die "wine not found; run scripts/install-deps.sh (packages wine, wine32:i386)"
fi
command -v wineserver >/dev/null 2>&1 || die "wineserver not found (package wine)"
command -v flock >/dev/null 2>&1 || die "flock not found (package util-linux)"

mkdir -p "$(dirname "$prefix")" || die "cannot create parent of prefix $prefix"
case "$prefix" in /*) ;; *) prefix="$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")" ;; esac

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No mono/gecko install prompts, no winemenubuilder desktop entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# No window system: console programs only.
unset DISPLAY WAYLAND_DISPLAY

if [[ $mode == stop ]]; then
    [[ -d "$prefix" ]] && wineserver -k >/dev/null 2>&1
    exit 0
fi

persist=${GEOEXPORT_WINESERVER_PERSIST:-10}
[[ "$persist" =~ ^[0-9]+$ ]] || die "GEOEXPORT_WINESERVER_PERSIST must be a number of seconds"
marker="$prefix/.geoexport-ready"

exec 9>"$prefix.lock" || die "cannot open lock file $prefix.lock"
flock 9 || die "cannot lock $prefix.lock"
if [[ ! -f "$marker" ]]; then
    rm -rf "$prefix"
    log="$prefix.init.log"
    if ! WINEARCH=$arch "${launch[@]}" "$wine" wineboot.exe --init </dev/null >"$log" 2>&1 9>&-; then
        cat "$log" >&2
        die "wineboot --init failed for prefix $prefix (log: $log)"
    fi
    # Wait until wineboot's background work is done and the registry is
    # on disk (this waits for that wineserver to exit).
    wineserver -w >>"$log" 2>&1 9>&-
    [[ -f "$prefix/system.reg" ]] || { cat "$log" >&2; die "wine prefix $prefix not created (log: $log)"; }
    touch "$marker" || die "cannot write $marker"
fi
# Exit status 0: no server was running and this call started one (it
# daemonizes); 2: one is already running for this prefix.
# Every wine process is started with fd 9 closed: one that inherited it
# would hold the lock for as long as it lives.
if wineserver -p"$persist" </dev/null >/dev/null 2>&1 9>&-; then
    # First program on a fresh server: let a throw-away one start wine's
    # services, detached from our stdio.
    if ! "${launch[@]}" "$wine" cmd /c exit 0 </dev/null >/dev/null 2>&1 9>&-; then
        # A server no client ever reached would not time out: stop it.
        wineserver -k >/dev/null 2>&1 9>&-
        die "wine cannot run programs in prefix $prefix"
    fi
fi
exec 9>&-

if [[ $mode == init ]]; then
    echo "wine-run: prefix $prefix ready"
    exit 0
fi

"${launch[@]}" "$wine" "$@"
rc=$?
# Wine's own start-up failures (program missing or not loadable) also come
# back as a non-zero status; make sure they are not mistaken for a result.
if [[ $rc -ne 0 && "$1" == */* && ! -e "$1" ]]; then
    die "program '$1' does not exist (wine exit status $rc)"
fi
exit $rc

#!/usr/bin/env bash
# Install the Debian packages that building and testing geoexport need.
#
#   scripts/install-deps.sh            native, win32 and win64 toolchains (default)
#   scripts/install-deps.sh --native   Linux build, tests, benchmarks, fuzzers only
#   scripts/install-deps.sh --win32    i686 mingw-w64 cross toolchain + wine only
#   scripts/install-deps.sh --win64    x86-64 mingw-w64 cross toolchain + wine64 only
#   scripts/install-deps.sh --check    install nothing; list what is missing,
#                                      exit 1 if anything is
#
# Runs as root, never prompts, and is idempotent: when every package is
# already installed it only runs dpkg-query and exits 0 (no apt-get update).
# Any failed step makes it exit non-zero with a message on stderr.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

die() { echo "install-deps: ERROR: $*" >&2; exit 1; }
log() { echo "install-deps: $*"; }

want_native=1
want_win32=1
want_win64=1
check_only=0
for arg in "$@"; do
    case "$arg" in
        --native) want_native=1; want_win32=0; want_win64=0 ;;
        --win32)  want_native=0; want_win32=1; want_win64=0 ;;
        --win64)  want_native=0; want_win32=0; want_win64=1 ;;
        --check)  check_only=1 ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) die "unknown argument '$arg' (try --help)" ;;
    esac
done

# Linux build: compiler, CMake, make (the presets' generator, which cmake
# only recommends), GoogleTest (library + CMake config + sources
# for the cross build), Google Benchmark, clang with the libFuzzer/ASan
# runtimes, python3 for the helper scripts and the Python example host,
# strace to kill a save at each of its system calls; pkg-config, dpkg-dev
# (dpkg-shlibdeps, for the Debian package's dependencies) and file for the
# install and package tests; ezdxf and matplotlib, which /usr/bin/python3
# sees, to read back and draw the DXF that geo-convert writes (ezdxf also
# reads DXF into geometry files for geo-convert); libdxflib-dev, whose
# writer makes one of the DXF test drawings; rsvg-convert
# (librsvg2-bin) to rasterise geo-render's SVG, chromium to load its HTML
# viewer headless in the tests; cairo (libcairo2-dev) for geo-render's PNG
# and PDF and its text widths, poppler-utils (pdfinfo, pdftoppm) and
# python3-pil/python3-numpy to read them back in the tests (numpy also for
# the Python package's geoexport.read, which the tests run under
# /usr/bin/python3); LibreCAD, which prints a DXF to PDF headless under
# xvfb-run (xvfb), as a second reader; git for the README test's fresh copy
# of the tree and the committed-files scan. The Debian packages' test
# builds them from debian/ (debhelper, dh-python, fakeroot, help2man for
# the man pages, both mingw-w64 cross compilers for the Windows DLLs'
# package), checks them with lintian, renders their man pages (man-db) and
# tries their bash completion (bash-completion). debootstrap makes the bare
# Debian of scripts/bare-machine-demo.sh, where the demo is tried by hand.
native_pkgs=(
    cmake g++ make ninja-build
    googletest libgtest-dev libgmock-dev
    libbenchmark-dev
    clang libclang-rt-14-dev clang-format llvm lld
    python3
    strace
    pkg-config dpkg-dev file git
    python3-ezdxf python3-matplotlib libdxflib-dev
    librsvg2-bin chromium
    libcairo2-dev poppler-utils python3-pil python3-numpy
    librecad xvfb
    debhelper dh-python fakeroot help2man lintian man-db bash-completion
    debootstrap
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
)
# 32-bit Windows build: the cross compiler (pulls in binutils-mingw-w64-i686,
# which provides i686-w64-mingw32-objdump, and both thread-model variants of
# gcc/g++), wine with its 32-bit loader. wine64 is not needed to run i686
# programs; the 'wine' package is satisfied by wine32. For both Windows
# builds: llvm's llvm-dlltool makes the import library of MSVC's format,
# clang and lld's lld-link build the host of MSVC's ABI that links it;
# localedef (libc-bin) compiles the Japanese locale under which wine runs
# with the ANSI code page 932, from the locale's sources (locales).
win32_pkgs=(
    g++-mingw-w64-i686 binutils-mingw-w64-i686
    wine wine32:i386 clang llvm lld libc-bin locales
)
# 64-bit Windows build: the x86-64 cross compiler (with
# binutils-mingw-w64-x86-64's objdump and dlltool) and wine's 64-bit loader.
win64_pkgs=(
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    wine wine64 googletest clang llvm lld libc-bin locales
)
# Commands that must work afterwards (checked after installing).
native_cmds=(cmake g++ make ninja clang clang++ clang-format python3 strace pkg-config dpkg-shlibdeps dpkg-deb file
             rsvg-convert chromium pdfinfo pdftoppm librecad xvfb-run
             dpkg-buildpackage dh lintian help2man man i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix)
win32_cmds=(i686-w64-mingw32-g++-posix i686-w64-mingw32-gcc-posix
            i686-w64-mingw32-windres i686-w64-mingw32-objdump wine clang llvm-dlltool lld-link localedef)
win64_cmds=(x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix
            x86_64-w64-mingw32-windres x86_64-w64-mingw32-objdump x86_64-w64-mingw32-dlltool clang llvm-dlltool
            lld-link localedef)

if [[ $(id -u) -ne 0 && $check_only -eq 0 ]]; then
    die "must run as root (apt-get install)"
fi

is_installed() {
    # dpkg-query prints e.g. "install ok installed" for a fully installed package.
    local status
    status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
    [[ "$status" == "install ok installed" ]]
}

missing=()
pkgs=()
(( want_native )) && pkgs+=("${native_pkgs[@]}")
(( want_win32 )) && pkgs+=("${win32_pkgs[@]}")
(( want_win64 )) && pkgs+=("${win64_pkgs[@]}")
mapfile -t pkgs < <(printf '%s\n' "${pkgs[@]}" | sort -u)
for p in "${pkgs[@]}"; do
    is_installed "$p" || missing+=("$p")
done

need_i386=0
if (( want_win32 )) && ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_i386=1
fi

if (( check_only )); then
    (( need_i386 )) && echo "missing: dpkg foreign architecture i386"
    for p in "${missing[@]}"; do echo "missing: $p"; done
    if (( ${#missing[@]} || need_i386 )); then exit 1; fi
    log "all packages present"
    exit 0
fi

if (( ${#missing[@]} == 0 && need_i386 == 0 )); then
    log "all packages present, nothing to do"
else
    if (( need_i386 )); then
        log "adding dpkg architecture i386"
        dpkg --add-architecture i386 || die "dpkg --add-architecture i386 failed"
    fi
    log "apt-get update"
    apt-get update -q || die "apt-get update failed"
    log "installing: ${missing[*]}"
    # --no-install-recommends keeps wine's install small (no fonts, gecko,
    # mono, desktop integration); none of those are needed to run console
    # test programs.
    apt-get install -y -q --no-install-recommends "${missing[@]}" \
        || die "apt-get install ${missing[*]} failed"
    for p in "${missing[@]}"; do
        is_installed "$p" || die "package $p still not installed after apt-get install"
    done
fi

cmds=()
(( want_native )) && cmds+=("${native_cmds[@]}")
(( want_win32 )) && cmds+=("${win32_cmds[@]}")
(( want_win64 )) && cmds+=("${win64_cmds[@]}")
for c in "${cmds[@]}"; do
    command -v "$c" >/dev/null 2>&1 || die "command '$c' not found after install"
done
# Debian's wine64 puts its loader here, not on PATH (scripts/wine-run.sh
# runs it for the win64 preset).
if (( want_win64 )) && [[ ! -x /usr/lib/wine/wine64 ]]; then
    die "/usr/lib/wine/wine64 missing (package wine64)"
fi
if (( want_win32 || want_win64 )) && [[ ! -f /usr/src/googletest/CMakeLists.txt ]]; then
    die "/usr/src/googletest/CMakeLists.txt missing (package googletest)"
fi
log "ok"

#!/usr/bin/env bash
# run.sh -- runs one test file or test program under its own X server.
#
# Usage: tests/run.sh BUILD-DIR FILE.test [ARG...]
#        tests/run.sh BUILD-DIR PROGRAM [ARG...]
#
# Starts a private Xvfb (also when DISPLAY is set: the tests read pixels off
# the screen and must not depend on a desktop), runs the target with
# VLX_BUILD_DIR set to the build directory, and ends exactly that server on
# the way out. A .test or .tcl file is run by tests/all.tcl in tclsh, which
# exits non-zero when any test failed or the file could not be sourced; a
# program's own exit status is passed on. Without a window manager every
# toplevel opens at +0+0, so each file needs its own server; files can then
# run in parallel.

set -u

if [[ $# -lt 2 ]]; then
    echo "usage: $0 BUILD-DIR FILE.test|PROGRAM ?ARG ...?" >&2
    exit 2
fi

# shellcheck source=../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

VLX_BUILD_DIR=$(cd "$1" && pwd) || vlx_die "no build directory $1"
export VLX_BUILD_DIR
target=$2
shift 2
[[ -e $target ]] || vlx_die "no such test file or program: $target"

# Settings of this build for the program under test (sanitizer runtimes and
# options), written by CMake.
VLX_PRELOAD=
if [[ -f $VLX_BUILD_DIR/vlxrun.env ]]; then
    set -a
    # shellcheck disable=SC1091
    source "$VLX_BUILD_DIR/vlxrun.env"
    set +a
fi

trap vlx_stop_xvfb EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
vlx_start_xvfb || exit 1

# In a sanitizer build the package is loaded into an uninstrumented tclsh,
# so its runtimes are preloaded there (VLX_PRELOAD), never into the server.
case $target in
    *.test|*.tcl)
        LD_PRELOAD=$VLX_PRELOAD "$VLX_TCLSH" "$VLX_ROOT/tests/all.tcl" "$target" "$@"
        ;;
    *)
        LD_PRELOAD=$VLX_PRELOAD "$target" "$@"
        ;;
esac
status=$?
exit $status

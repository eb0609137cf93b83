#!/usr/bin/env bash
# demo.sh -- builds Vorlix and runs the demo viewer.
#
# Usage: scripts/demo.sh [--build-dir DIR] [--screenshot] [--plain] [FILE]
#
# Checks the Debian packages the build and the demo need (installing them
# when run as root), configures and builds in build/, then runs
# demo/demo.tcl in wish with the package from the build directory. With no
# DISPLAY (or with --screenshot) it starts a private X server instead, poses
# the camera a few times (demo/capture.tcl), saves each picture as
# build/demo/demo-*.png and prints where they are. --screenshot also copies
# the first picture to doc/screenshot.png, the one the README shows.
# --plain draws the demo with the widget's default picture options (no
# multisampling, square points, no mipmaps). A mesh FILE is shown in
# place of the demo's torus (read with the widget's import).

set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build=$VLX_ROOT/build
screenshot=0
while [[ $# -gt 0 ]]; do
    case $1 in
        --build-dir) build=$2; shift 2 ;;
        --screenshot) screenshot=1; shift ;;
        --plain) export VLX_DEMO_PLAIN=1; shift ;;
        -h|--help) sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) vlx_die "unknown argument: $1" ;;
        *) [[ -f $1 ]] || vlx_die "no such mesh file: $1"
           VLX_DEMO_MESH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
           export VLX_DEMO_MESH; shift ;;
    esac
done

vlx_require_packages "${VLX_BUILD_PACKAGES[@]}" "${VLX_RUN_PACKAGES[@]}"
vlx_build "$build"
build=$(cd "$build" && pwd)
export TCLLIBPATH="{$build}"
export VLX_BUILD_DIR=$build
demo=$VLX_ROOT/demo/demo.tcl

if [[ -n ${DISPLAY:-} && $screenshot -eq 0 ]]; then
    exec "$VLX_WISH" "$demo"
fi

out=$build/demo
mkdir -p "$out"
rm -f "$out"/demo-*.png
trap vlx_stop_xvfb EXIT
vlx_start_xvfb
"$VLX_WISH" "$VLX_ROOT/demo/capture.tcl" "$out" >"$out/capture.log" 2>&1 || {
    cat "$out/capture.log" >&2
    vlx_die "the demo failed"
}
shopt -s nullglob
shots=("$out"/demo-*.png)
[[ ${#shots[@]} -gt 0 ]] || vlx_die "the demo wrote no picture"
echo "The demo drew on a private X server. Its pictures:"
printf '  %s\n' "${shots[@]}"
if [[ $screenshot -eq 1 ]]; then
    cp "${shots[0]}" "$VLX_ROOT/doc/screenshot.png"
    echo "Copied ${shots[0]##*/} to doc/screenshot.png"
fi

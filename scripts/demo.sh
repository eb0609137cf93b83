#!/usr/bin/env bash
# demo.sh -- builds Vorlix and runs the demo.
#
# Usage: scripts/demo.sh [--build-dir DIR]
#
# Checks the Debian packages the build and the demo need (installing them
# when run as root), configures and builds in build/, then runs
# demo/demo.tcl in wish with the package from the build directory. With no
# DISPLAY it starts a private X server instead, lets the demo draw, saves
# the window as build/demo/demo.png and prints where it is.

set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build=$VLX_ROOT/build
while [[ $# -gt 0 ]]; do
    case $1 in
        --build-dir) build=$2; shift 2 ;;
        -h|--help) sed -n '2,11p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) vlx_die "unknown argument: $1" ;;
    esac
done

vlx_require_packages "${VLX_BUILD_PACKAGES[@]}" "${VLX_RUN_PACKAGES[@]}"
vlx_build "$build"
build=$(cd "$build" && pwd)
export TCLLIBPATH="{$build}"
demo=$VLX_ROOT/demo/demo.tcl

if [[ -n ${DISPLAY:-} ]]; then
    exec "$VLX_WISH" "$demo"
fi

out=$build/demo
mkdir -p "$out"
cat >"$out/capture.tcl" <<'TCL'
# Runs the demo, waits until it has drawn, saves its window as a PNG, exits.
lassign $argv zDemo zPng
source $zDemo
update
after 500
update
package require img::window
set img [image create photo -format window -data .]
$img write $zPng -format png
image delete $img
exit 0
TCL
trap vlx_stop_xvfb EXIT
vlx_start_xvfb
export LIBGL_ALWAYS_SOFTWARE=1
"$VLX_WISH" "$out/capture.tcl" "$demo" "$out/demo.png" || vlx_die "the demo failed"
echo "No display: the demo's window is saved as $out/demo.png"

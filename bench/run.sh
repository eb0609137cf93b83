#!/usr/bin/env bash
# run.sh -- the benchmark: builds the package and the reference programs,
# runs every scene on the widget and on its references (raw OpenGL, Tk's
# canvas, VTK), and writes the table of medians, ratios and verdicts to
# bench/RESULTS.md (and prints it). A full run takes about a quarter of an
# hour.
#
# Usage: bench/run.sh ?--quick? ?--reps N? ?--rounds N? ?--only SCENE,...?
#                    ?--build DIR?
#        bench/run.sh --pictures OTHER-BUILD ?--build DIR?
#   --quick   smaller scenes, for a quick look
#   --reps N  timed repetitions per round (default 9), after 2 untimed ones;
#             in each, every side of the scene runs once, in turn
#   --rounds N  rounds of fresh processes per scene (default 5)
#   --only    some of: mesh tris textured translucent quality create pick list
#             colormap text cloud pickscale bigmesh soak snapshot import small
#   --build   build directory (default build/)
#   --pictures  instead of timing, draws the scenes of bench/pictures.tcl with
#             this build and with the package built in OTHER-BUILD and says
#             which pictures differ, in how many pixels and by how much
# Without $DISPLAY the scenes run on a private Xvfb with Mesa's software
# renderer, wide enough for the windows of a scene's processes side by
# side. VTK (Debian's python3-vtk9, for /usr/bin/python3) is a peer of the
# mesh scene: run as root, this script installs it when it is missing;
# otherwise it says how, and the table goes without the VTK rows. VTK is
# not a dependency of the package or its tests. The timings are not part of
# the test suite; a run of every scene at tiny sizes is (the test "bench",
# bench/smoke.sh).

set -u
# shellcheck source=../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

build=$VLX_ROOT/build
other=
args=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --pictures) other=$2; shift 2 ;;
        *) args+=("$1"); shift ;;
    esac
done

vlx_require_packages "${VLX_BUILD_PACKAGES[@]}" "${VLX_RUN_PACKAGES[@]}"
vlx_build "$build" >/dev/null

if [[ -z $other ]] && [[ -n $(vlx_missing_packages python3-vtk9) ]]; then
    if [[ $(id -u) -eq 0 ]]; then
        vlx_say "Installing VTK for the benchmark's peer: python3-vtk9"
        export DEBIAN_FRONTEND=noninteractive
        { apt-get update && apt-get install -y python3-vtk9; } >&2 \
            || vlx_say "warning: could not install python3-vtk9; no VTK rows"
    else
        vlx_say "The VTK rows need Debian's python3-vtk9. Install it with:"
        vlx_say "  sudo apt-get install python3-vtk9"
    fi
fi

if [[ -z ${DISPLAY:-} ]]; then
    trap vlx_stop_xvfb EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    # Four 800x600 windows side by side, 820 pixels apart.
    vlx_start_xvfb 3400x640x24 || exit 1
    args+=(--spread 820)
fi
if [[ -n $other ]]; then
    out=$(mktemp -d "${TMPDIR:-/tmp}/vlx-pictures.XXXXXX")
    "$VLX_WISH" "$VLX_ROOT/bench/pictures.tcl" "$build" "$out/this" >/dev/null || exit 1
    "$VLX_WISH" "$VLX_ROOT/bench/pictures.tcl" "$other" "$out/other" >/dev/null || exit 1
    "$VLX_TCLSH" "$VLX_ROOT/bench/ppmdiff.tcl" "$out/this" "$out/other"
    status=$?
    rm -rf "$out"
    exit $status
fi
"$VLX_TCLSH" "$VLX_ROOT/bench/bench.tcl" "$build" "${args[@]}"

#!/usr/bin/env bash
# run.sh -- the benchmark: builds the package and the reference programs,
# runs every scene on the widget and on its reference, and writes the table
# of medians and ratios to bench/RESULTS.md (and prints it).
#
# Usage: bench/run.sh ?--quick? ?--reps N? ?--rounds N? ?--only SCENE,...?
#                    ?--build DIR?
#        bench/run.sh --pictures OTHER-BUILD ?--build DIR?
#   --quick   smaller scenes, for a quick look (a few minutes)
#   --reps N  timed repetitions per process (default 7)
#   --rounds N  processes per side of a timed scene, the widget's and the
#             reference's in turn (default 3); medians over all of them
#   --only    some of: mesh tris textured translucent quality create pick list
#             colormap
#   --build   build directory (default build/)
#   --pictures  instead of timing, draws the scenes of bench/pictures.tcl with
#             this build and with the package built in OTHER-BUILD and says
#             which pictures differ, in how many pixels and by how much
# Without $DISPLAY the scenes run on a private Xvfb with Mesa's software
# renderer. The timings are not part of the test suite; a run of every scene
# at tiny sizes is (the test "bench", bench/smoke.sh).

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

if [[ -z ${DISPLAY:-} ]]; then
    trap vlx_stop_xvfb EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    vlx_start_xvfb || exit 1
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

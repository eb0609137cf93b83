#!/usr/bin/env bash
# smoke.sh -- the benchmark's check in the test suite: runs every scene once
# at tiny sizes (bench.tcl --smoke) and fails when a scene fails or is
# missing from the table. Run by tests/run.sh, which sets VLX_BUILD_DIR and
# starts the X server. The figures are not looked at.

set -u
# shellcheck source=../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

out=$(mktemp "${TMPDIR:-/tmp}/vlx-bench.XXXXXX")
trap 'rm -f "$out"' EXIT
"$VLX_TCLSH" "$VLX_ROOT/bench/bench.tcl" "$VLX_BUILD_DIR" --smoke --out "$out" \
    || vlx_die "the benchmark failed"
status=0
for scene in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19; do
    if ! grep -q "^| $scene " "$out"; then
        echo "scene $scene is missing from the table" >&2
        status=1
    fi
done
[[ $status -eq 0 ]] && echo "every scene ran"
exit $status

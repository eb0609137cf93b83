#!/usr/bin/env bash
# check.sh -- checks that tests/run.sh reports a test file's outcome in its
# exit status, which tcltest alone does not do.
#
# Usage: tests/runner/check.sh BUILD-DIR
#
# Runs each small file beside this script through tests/run.sh and compares
# the exit status and the closing totals line with what the file must give.

set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1
failures=0

# expect FILE STATUS TOTALS: STATUS is 0 or "non-zero"; TOTALS the closing line.
expect() {
    local file=$1 want=$2 totals=$3 out status
    out=$(bash "$here/../run.sh" "$build" "$here/$file" 2>/dev/null)
    status=$?
    if [[ $want == 0 && $status -ne 0 ]] || [[ $want != 0 && $status -eq 0 ]]; then
        echo "FAIL $file: exit status $status, expected $want"
        failures=$((failures + 1))
    elif [[ $(tail -n 1 <<<"$out") != "$totals" ]]; then
        echo "FAIL $file: closing line '$(tail -n 1 <<<"$out")', expected '$totals'"
        failures=$((failures + 1))
    else
        echo "ok   $file: exit status $status"
    fi
}

expect pass.tcl 0 "Totals: 1 passed, 0 failed, 1 skipped"
expect fail.tcl non-zero "Totals: 1 passed, 1 failed, 0 skipped"
expect error.tcl non-zero "Totals: 1 passed, 0 failed, 0 skipped"
expect exit.tcl non-zero "Totals: 0 passed, 0 failed, 0 skipped"
expect empty.tcl non-zero "Totals: 0 passed, 0 failed, 0 skipped"

# A program's own status is passed on.
if bash "$here/../run.sh" "$build" /bin/false >/dev/null 2>&1; then
    echo "FAIL a failing program was reported as passing"
    failures=$((failures + 1))
else
    echo "ok   a failing program fails"
fi
# The program sees its own server, not the caller's display.
shown=$(DISPLAY=:4242 bash "$here/../run.sh" "$build" /usr/bin/env 2>/dev/null | sed -n 's/^DISPLAY=//p')
if [[ -z $shown || $shown == :4242 ]]; then
    echo "FAIL the program did not get a private display (DISPLAY='$shown')"
    failures=$((failures + 1))
else
    echo "ok   the program runs on its own display $shown"
fi

exit $((failures > 0))

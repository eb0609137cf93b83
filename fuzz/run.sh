#!/usr/bin/env bash
# run.sh -- builds the fuzz harnesses and runs each one for a bounded time.
#
# Usage: fuzz/run.sh [--build-dir DIR] [--time SECONDS] [NAME ...]
#
# Builds fuzz/ with clang into build-fuzz/ (AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer), then runs the harnesses named
# (default: all of them) side by side, each under its own private Xvfb for
# SECONDS seconds (default 60), starting from the seeds in fuzz/corpus/NAME.
# New inputs go to DIR/corpus/NAME, never into the source tree; a crashing
# input is saved as DIR/artifacts/NAME-crash-... and the full log of each
# run is DIR/logs/NAME.log. Exits non-zero when the build fails or any
# harness finds a crash, a sanitizer report, a hang, or a resource counter
# off its baseline (the harnesses abort on those).

set -uo pipefail
# shellcheck source=../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

build=$VLX_ROOT/build-fuzz
seconds=60
names=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --build-dir) build=$2; shift 2 ;;
        --time) seconds=$2; shift 2 ;;
        -h|--help) sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) vlx_die "unknown option $1" ;;
        *) names+=("$1"); shift ;;
    esac
done
[[ ${#names[@]} -gt 0 ]] || names=(search transform coords options colormap import)

vlx_require_packages "${VLX_BUILD_PACKAGES[@]}" "${VLX_RUN_PACKAGES[@]}" \
    "${VLX_FUZZ_PACKAGES[@]}"
cmake -S "$VLX_ROOT/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
    || vlx_die "cmake configure of fuzz/ failed"
cmake --build "$build" -j"$(nproc)" || vlx_die "build of fuzz/ failed"
mkdir -p "$build/logs" "$build/artifacts"

# Leaks are the harnesses' own business (the package's counters); Mesa and
# Tk keep memory until exit.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:malloc_context_size=30
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Runs harness $1 under its own X server; its status is the harness's.
run_one() {
    local name=$1
    local corpus=$build/corpus/$name
    mkdir -p "$corpus"
    trap vlx_stop_xvfb EXIT
    vlx_start_xvfb || return 1
    "$build/fuzz_$name" -max_total_time="$seconds" -timeout=60 \
        -rss_limit_mb=6144 -max_len=2048 -detect_leaks=0 -print_final_stats=1 \
        -dict="$VLX_ROOT/fuzz/dict/$name.dict" \
        -artifact_prefix="$build/artifacts/$name-" \
        "$corpus" "$VLX_ROOT/fuzz/corpus/$name" >"$build/logs/$name.log" 2>&1
}

declare -A pids
for name in "${names[@]}"; do
    [[ -x $build/fuzz_$name ]] || vlx_die "no harness named $name"
    (run_one "$name") &
    pids[$name]=$!
done

status=0
for name in "${names[@]}"; do
    wait "${pids[$name]}"
    rc=$?
    log=$build/logs/$name.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [[ $rc -eq 0 ]]; then
        echo "fuzz $name: ${runs:-0} executions in ${seconds}s, no failure"
    else
        status=1
        echo "fuzz $name: FAILED after ${runs:-?} executions (status $rc); log $log"
        grep -v '^#[0-9]' "$log" | tail -60
    fi
done
exit $status

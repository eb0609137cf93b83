#!/usr/bin/env bash
# test.sh -- builds Vorlix and runs its test suite.
#
# Usage: scripts/test.sh [--sanitize] [--build-dir DIR] [CTEST-ARG ...]
#
# Checks the Debian packages the build and the tests need (installing them
# when run as root), configures and builds in build/ (build-sanitize/ with
# --sanitize, an AddressSanitizer and UndefinedBehaviorSanitizer build), then
# runs every test through CTest, each test file under its own private X
# server. Extra arguments go to ctest (for example -R search or -V). Exits
# non-zero when the build fails or any test fails.

set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

sanitize=OFF
build=
while [[ $# -gt 0 ]]; do
    case $1 in
        --sanitize) sanitize=ON; shift ;;
        --build-dir) build=$2; shift 2 ;;
        -h|--help) sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) break ;;
    esac
done
if [[ -z $build ]]; then
    build=$VLX_ROOT/build
    [[ $sanitize == ON ]] && build=$VLX_ROOT/build-sanitize
fi

vlx_require_packages "${VLX_BUILD_PACKAGES[@]}" "${VLX_RUN_PACKAGES[@]}"
vlx_build "$build" -DVLX_SANITIZE=$sanitize -DVLX_BUILD_TESTS=ON
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --no-tests=error "$@"

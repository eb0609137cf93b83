# common.sh -- shared by scripts/*.sh and tests/run.sh: the Debian packages the
# project needs, the build, and a private X server.
#
# Source it from bash; it defines functions and variables only and changes
# nothing on loading.

VLX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building needs, and what running the package and its tests needs.
# Assimp (libassimp-dev to build, its library libassimp5 to run) reads the
# mesh files of the import subcommand.
VLX_BUILD_PACKAGES=(g++ cmake make tcl8.6-dev tk8.6-dev libgl-dev libglx-dev
                    libgl1-mesa-dri libglx-mesa0 libx11-dev libgtest-dev
                    libgl2ps-dev libassimp-dev)
VLX_RUN_PACKAGES=(tcl8.6 tk8.6 xvfb xauth libtk-img fonts-dejavu-core
                  fonts-urw-base35 tcl-thread libassimp5 poppler-utils python3)
# What fuzz/run.sh needs besides: clang and its libFuzzer and sanitizer
# runtimes.
VLX_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Interpreters by their versioned names: the unversioned links belong to
# other packages that need not be installed.
VLX_TCLSH=$(command -v tclsh8.6 || command -v tclsh || echo tclsh8.6)
VLX_WISH=$(command -v wish8.6 || command -v wish || echo wish8.6)

vlx_say() { printf '%s\n' "$*" >&2; }
vlx_die() { vlx_say "error: $*"; exit 1; }

# Prints the packages among "$@" that dpkg does not report as installed.
vlx_missing_packages() {
    local p
    for p in "$@"; do
        if [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) != "install ok installed" ]]; then
            printf '%s\n' "$p"
        fi
    done
}

# Makes sure the Debian packages "$@" are installed. As root it installs the
# missing ones; otherwise it prints the command that would and exits with
# status 1. Without dpkg (not Debian) it only warns and goes on.
vlx_require_packages() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        vlx_say "warning: no dpkg-query; not checking for: $*"
        return 0
    fi
    local missing
    missing=$(vlx_missing_packages "$@")
    [[ -z $missing ]] && return 0
    # shellcheck disable=SC2086
    if [[ $(id -u) -eq 0 ]]; then
        vlx_say "Installing missing packages:" $missing
        export DEBIAN_FRONTEND=noninteractive
        apt-get update || vlx_die "apt-get update failed"
        apt-get install -y $missing || vlx_die "apt-get install failed"
        missing=$(vlx_missing_packages "$@")
        [[ -z $missing ]] || vlx_die "still missing after install:" $missing
    else
        vlx_say "These Debian packages are missing. Install them with:"
        vlx_say "  sudo apt-get install" $missing
        exit 1
    fi
}

# Configures and builds the project in directory $1; further arguments go to
# cmake's configure step.
vlx_build() {
    local dir=$1
    shift
    cmake -S "$VLX_ROOT" -B "$dir" "$@" || vlx_die "cmake configure failed"
    cmake --build "$dir" -j"$(nproc)" || vlx_die "build failed"
}

# Starts a private Xvfb with one screen of size $1 (default 1024x768x24),
# waits until it accepts connections and exports DISPLAY for it. The server
# picks a free display number itself (-displayfd), so servers started in
# parallel never collide.
# Sets VLX_XVFB_PID; vlx_stop_xvfb ends exactly that server. Returns 1 when
# the server does not come up within 30 seconds.
vlx_start_xvfb() {
    # GL on the private server is Mesa's software rasteriser, the same
    # picture on every machine.
    export LIBGL_ALWAYS_SOFTWARE=1
    export GALLIUM_DRIVER=${GALLIUM_DRIVER:-llvmpipe}
    VLX_XVFB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vlx-xvfb.XXXXXX")
    # The server must not inherit a sanitizer runtime meant for the program.
    env -u LD_PRELOAD Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp \
        -noreset 3>"$VLX_XVFB_DIR/display" >"$VLX_XVFB_DIR/log" 2>&1 &
    VLX_XVFB_PID=$!
    local i
    for ((i = 0; i < 300; i++)); do
        if [[ -s $VLX_XVFB_DIR/display ]] && grep -q '^[0-9][0-9]*$' "$VLX_XVFB_DIR/display"; then
            export DISPLAY=":$(cat "$VLX_XVFB_DIR/display")"
            return 0
        fi
        if ! kill -0 "$VLX_XVFB_PID" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    vlx_say "error: Xvfb did not start:"
    cat "$VLX_XVFB_DIR/log" >&2
    vlx_stop_xvfb
    return 1
}

# Ends the server that vlx_start_xvfb started, if it is still running, and
# removes its files. Safe to call more than once.
vlx_stop_xvfb() {
    if [[ -n ${VLX_XVFB_PID:-} ]]; then
        kill "$VLX_XVFB_PID" 2>/dev/null
        wait "$VLX_XVFB_PID" 2>/dev/null
        VLX_XVFB_PID=
    fi
    if [[ -n ${VLX_XVFB_DIR:-} ]]; then
        rm -rf "$VLX_XVFB_DIR"
        VLX_XVFB_DIR=
    fi
}

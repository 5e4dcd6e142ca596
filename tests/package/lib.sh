# Shared by the package and install tests (sourced). Set by ctest:
#   BUILD (the build tree), SOURCE (the source tree), PKG_NAME, PKG_VERSION,
#   PKG_MAINTAINER.
# Gives a private scratch folder $work that is removed on exit, a device root
# in it, and the emulator started in the background.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Fails (never skips) when a tool the test needs is missing; scripts/setup
# installs them all.
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
    done
}

: "${BUILD:?}" "${SOURCE:?}" "${PKG_NAME:?}" "${PKG_VERSION:?}"

work=$(mktemp -d /tmp/corv-pkgtest-XXXXXX)
emu_pids=()
cleanup() {
    local pid
    for pid in "${emu_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
export CORV_DEVICE_ROOT=$work/root

# The package file that `cmake --build BUILD --target package` leaves.
deb_file() {
    echo "$BUILD/${PKG_NAME}_${PKG_VERSION}_$(dpkg --print-architecture).deb"
}

# Extracts the package into a fresh folder and prints its path.
extract_package() {
    local deb into=$work/pkg
    deb=$(deb_file)
    [ -f "$deb" ] || fail "no package $deb (the package.build case makes it)"
    mkdir "$into"
    dpkg-deb -x "$deb" "$into"
    echo "$into"
}

# A copy of a sample image the emulator may write to; prints its path.
copy_image() {
    local to
    to=$(mktemp -d "$work/image-XXXXXX")
    cp -r "$SOURCE/emulator/images/$1/." "$to"
    echo "$to"
}

# The RT20 sample sensor and what a query of it prints.
rt20_identity=(--vendor 8110 --product 8292 --serial-number 20417 --firmware 8300)
rt20_query=$'Loading sensor configuration...\nSensor 20417 connected\nDevice Type:     RT20\n'
rt20_query+=$'Firmware Rev:    8300\nBoard Rev:       RT20-1100\nPolicy:          P5\n'
rt20_query+=$'RS232 Baudrate:  9600\nExtractor:       Off\nDefault Timeout: 0\n\n'
rt20_save=$rt20_query$'Saving sensor configuration...\nConfiguration Saved!\n'

# expect_output FILE TEXT: the file holds exactly TEXT.
expect_output() {
    cmp -s "$1" <(printf '%s' "$2") || {
        diff <(printf '%s' "$2") "$1" >&2 || true
        fail "$1 is not as expected (diff above: < expected, > printed)"
    }
}

# start_emulator [RUNNER...] -- EMULATOR ARGS: starts the emulator (under
# RUNNER, for instance setpriv as another user) and waits for its ready line;
# it is stopped on exit. The last one started is $emu_pid.
start_emulator() {
    local -a runner=()
    while [ "$1" != "--" ]; do
        runner+=("$1")
        shift
    done
    shift
    local out
    out=$(mktemp "$work/emulator-XXXXXX")
    "${runner[@]}" "$BUILD/bin/CorvSensorEmu" "$@" >"$out" &
    emu_pid=$!
    emu_pids+=("$emu_pid")
    local waited=0
    until grep -q "CorvSensorEmu ready" "$out"; do
        kill -0 "$emu_pid" 2>/dev/null || fail "the emulator ended before it was ready"
        [ "$waited" -lt 100 ] || fail "the emulator was not ready within 10 s"
        sleep 0.1
        waited=$((waited + 1))
    done
}

stop_emulator() {
    kill -TERM "$emu_pid"
    wait "$emu_pid" || true
}

# run_tool OUTFILE PROGRAM ARGS...: runs a program, standard output to
# OUTFILE; prints its exit code. Its standard error must stay empty.
run_tool() {
    local out=$1 rc=0
    shift
    "$@" >"$out" 2>"$out.err" || rc=$?
    [ ! -s "$out.err" ] || fail "$* wrote to standard error: $(cat "$out.err")"
    echo "$rc"
}

# Lists what is left in a folder (nothing prints nothing).
leftovers() {
    find "$1" -mindepth 1 -printf '%P\n' | sort
}

# Shared by the benchmark cases (sourced): a private work folder and device
# root that vanish on exit, and an emulator started in the background.
#   bench_setup          sets $work and CORV_DEVICE_ROOT=$work/root
#   start_emulator ARGS  starts "$build/bin/CorvSensorEmu ARGS" and waits for
#                        its ready line; it is stopped on exit
work=$(mktemp -d /tmp/corv-bench-XXXXXX)
emu_pid=
bench_cleanup() {
    if [ -n "$emu_pid" ]; then
        kill -TERM "$emu_pid" 2>/dev/null || true
        wait "$emu_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap bench_cleanup EXIT
export CORV_DEVICE_ROOT=$work/root

start_emulator() {
    rm -f "$work/ready"
    mkfifo "$work/ready"
    "$build/bin/CorvSensorEmu" "$@" > "$work/ready" &
    emu_pid=$!
    if ! timeout 10 grep -q -m1 "CorvSensorEmu ready" < "$work/ready"; then
        echo "the emulator did not start" >&2
        exit 1
    fi
}

# Shared by the benchmark cases (sourced): a private work folder and device
# root that vanish on exit, and an emulator started in the background.
#   bench_setup          sets $work and CORV_DEVICE_ROOT=$work/root
#   start_emulator ARGS  starts "$build/bin/CorvSensorEmu ARGS" and waits for
#                        its ready line; it is stopped on exit. A mocked USB
#                        bus's testbed folder is then in $mock_dir
#   sample_image SIZE    a copy of the sample image in $work/image with a
#                        file bench.bin of SIZE random bytes
#   log_sizes LOG OP     request and reply bytes of the first exchange of OP
#   fifo_floor REQ REPLY OUT  the FIFO floor for those bytes, into OUT
#   median KEY FILE, runs KEY FILE  fields of a "KEY median_ms X runs N" line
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
    mock_dir=
    local line
    exec 9< "$work/ready"
    while IFS= read -r -t 10 line <&9; do
        case $line in
            "CorvSensorEmu umockdev "*) mock_dir=${line#CorvSensorEmu umockdev } ;;
            "CorvSensorEmu ready"*) exec 9<&-; return 0 ;;
        esac
    done
    exec 9<&-
    echo "the emulator did not start" >&2
    exit 1
}

sample_image() {
    cp -r "$src/emulator/images/sample" "$work/image"
    head -c "$1" /dev/urandom > "$work/image/bench.bin"
}

log_sizes() {
    grep " op=$2 " "$1" | head -1 | sed -E 's/.* len=([0-9]+) .* reply=([0-9]+) .*/\1 \2/'
}

fifo_floor() {
    rm -f "$work/echo_ready"
    mkfifo "$work/echo_ready"
    "$build/bin/corv_bench_usb" echo "$2" > "$work/echo_ready" &
    local echo_pid=$!
    timeout 10 grep -q -m1 ready < "$work/echo_ready"
    "$build/bin/corv_bench_usb" floor "$1" "$seconds" > "$3"
    kill -TERM $echo_pid
    wait $echo_pid
}

median() { awk -v k="$1" '$1 == k { print $3 }' "$2"; }
runs() { awk -v k="$1" '$1 == k { print $5 }' "$2"; }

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
#   bench_wall CMD...    prints the wall seconds of one run of CMD (stdout
#                        to /dev/null); fails when CMD fails
#   spread               reads numbers, one a line; prints "median lo..hi"
#                        with the 10th and 90th percentiles
#   bench_pin            a command prefix (empty by default) that the
#                        emulator and the FIFO floor's programs run under
#   stop_emulator        stops the emulator start_emulator started
#   goal NAME FIGURE MOST FLOOR
#                        prints "goal NAME: FIGURE (at most MOST; floor
#                        FLOOR): met" or "... NOT MET", and records the line
#                        in $BENCH_GOALS when bench/run set it
work=$(mktemp -d /tmp/corv-bench-XXXXXX)
bench_pin=()
emu_pid=
stop_emulator() {
    if [ -n "$emu_pid" ]; then
        kill -TERM "$emu_pid" 2>/dev/null || true
        wait "$emu_pid" 2>/dev/null || true
        emu_pid=
    fi
}
bench_cleanup() {
    stop_emulator
    rm -rf "$work"
}
trap bench_cleanup EXIT
export CORV_DEVICE_ROOT=$work/root

start_emulator() {
    rm -f "$work/ready"
    mkfifo "$work/ready"
    "${bench_pin[@]}" "$build/bin/CorvSensorEmu" "$@" > "$work/ready" &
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
    "${bench_pin[@]}" "$build/bin/corv_bench_usb" echo "$2" > "$work/echo_ready" &
    local echo_pid=$!
    timeout 10 grep -q -m1 ready < "$work/echo_ready"
    "${bench_pin[@]}" "$build/bin/corv_bench_usb" floor "$1" "$seconds" > "$3"
    kill -TERM $echo_pid
    wait $echo_pid
}

median() { awk -v k="$1" '$1 == k { print $3 }' "$2"; }
runs() { awk -v k="$1" '$1 == k { print $5 }' "$2"; }

bench_wall() {
    python3 -c '
import os, sys, time
devnull = os.open(os.devnull, os.O_WRONLY)
start = time.monotonic()
pid = os.posix_spawnp(sys.argv[1], sys.argv[1:], os.environ,
                      file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
_, status = os.waitpid(pid, 0)
elapsed = time.monotonic() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("failed: %r" % sys.argv[1:])
print("%.5f" % elapsed)
' "$@"
}

spread() {
    sort -g | awk '{ v[NR] = $1 } END {
        lo = int(NR * 0.1 + 0.5); if (lo < 1) lo = 1
        hi = int(NR * 0.9 + 0.5); if (hi < 1) hi = 1
        print v[int((NR + 1) / 2)], v[lo] "", v[hi] "" }'
}

goal() {
    local verdict=met
    if ! awk -v f="$2" -v m="$3" 'BEGIN { exit !(f <= m) }'; then
        verdict="NOT MET"
    fi
    local line="goal $1: $2 (at most $3; floor $4): $verdict"
    echo "$line"
    if [ -n "${BENCH_GOALS:-}" ]; then
        echo "$line" >> "$BENCH_GOALS"
    fi
}

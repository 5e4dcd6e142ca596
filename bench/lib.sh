# Shared by the benchmark cases (sourced): a private work folder and device
# root that vanish on exit, and an emulator started in the background.
#   bench_setup          sets $work and CORV_DEVICE_ROOT=$work/root
#   start_emulator ARGS  starts "$build/bin/CorvSensorEmu ARGS" and waits for
#                        its ready line; it is stopped on exit
#   bench_wall CMD...    prints the wall seconds of one run of CMD (stdout
#                        to /dev/null); fails when CMD fails
#   spread               reads numbers, one a line; prints "median lo..hi"
#                        with the 10th and 90th percentiles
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

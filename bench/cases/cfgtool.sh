#!/usr/bin/env bash
# The console query: `CorvCfgTool -d` against CorvSensorEmu (RT20 image), its
# median wall time as a ratio to `CorvCfgTool -h` (the process start floor)
# in the same run, and the peak resident memory of each.
#   bench/cases/cfgtool.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
runs=${BENCH_RUNS:-31}
# shellcheck source=../lib.sh
. "$src/bench/lib.sh"
cp -r "$src/emulator/images/rt20" "$work/image"
start_emulator --usb s0 --image "$work/image" \
    --vendor 8110 --product 8292 --serial-number 20417

# Wall seconds of one command.
wall() {
    python3 -c '
import os, sys, time
devnull = os.open(os.devnull, os.O_WRONLY)
start = time.monotonic()
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ,
                     file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
_, status = os.waitpid(pid, 0)
elapsed = time.monotonic() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("failed: %r" % sys.argv[1:])
print("%.5f" % elapsed)
' "$@"
}
# Peak resident KiB of one command. GNU time forks a small process of its
# own, so the peak is the program's and not an interpreter's copy.
peak() {
    /usr/bin/time -f "%M" -o "$work/one" "$@" > /dev/null
    cat "$work/one"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

tool=$build/bin/CorvCfgTool
"$tool" -d > /dev/null # warm the page cache
: > "$work/query"
: > "$work/usage"
for _ in $(seq "$runs"); do
    wall "$tool" -d >> "$work/query"
    wall "$tool" -h >> "$work/usage"
done
t_query=$(median < "$work/query")
t_usage=$(median < "$work/usage")
rss_query=$(peak "$tool" -d)
rss_usage=$(peak "$tool" -h)
awk -v q="$t_query" -v u="$t_usage" -v n="$runs" -v rq="$rss_query" -v ru="$rss_usage" 'BEGIN {
    printf "CorvCfgTool -d: %.2f ms median (%d runs); -h %.2f ms; ratio %.2f\n", q * 1000, n, u * 1000, q / u
    printf "peak resident memory: -d %.1f MiB, -h %.1f MiB\n", rq / 1024, ru / 1024 }'

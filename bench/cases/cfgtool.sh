#!/usr/bin/env bash
# The console query: `CorvCfgTool -d` against CorvSensorEmu (RT20 image), its
# median wall time as a ratio to `CorvCfgTool -h` (the process start floor)
# in the same run, and the peak resident memory of each. The goal's figure
# is the median of the ratios of alternating pairs (one -d, then one -h), so
# that a change of the machine's load during the run moves both halves.
#   bench/cases/cfgtool.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
runs=${BENCH_RUNS:-61}
# shellcheck source=../lib.sh
. "$src/bench/lib.sh"
cp -r "$src/emulator/images/rt20" "$work/image"
start_emulator --usb s0 --image "$work/image" \
    --vendor 8110 --product 8292 --serial-number 20417

# Peak resident KiB of one command. GNU time forks a small process of its
# own, so the peak is the program's and not an interpreter's copy.
peak() {
    /usr/bin/time -f "%M" -o "$work/one" "$@" > /dev/null
    cat "$work/one"
}

tool=$build/bin/CorvCfgTool
"$tool" -d > /dev/null # warm the page cache
: > "$work/query"
: > "$work/usage"
for _ in $(seq "$runs"); do
    bench_wall "$tool" -d >> "$work/query"
    bench_wall "$tool" -h >> "$work/usage"
done
read -r t_query q_lo q_hi < <(spread < "$work/query")
read -r t_usage u_lo u_hi < <(spread < "$work/usage")
# The ratio of each alternating pair, for the spread of the ratio itself.
read -r r_med r_lo r_hi < <(paste "$work/query" "$work/usage" | awk '{ print $1 / $2 }' | spread)
rss_query=$(peak "$tool" -d)
rss_usage=$(peak "$tool" -h)
awk -v q="$t_query" -v u="$t_usage" -v n="$runs" -v rq="$rss_query" -v ru="$rss_usage" \
    -v ql="$q_lo" -v qh="$q_hi" -v ul="$u_lo" -v uh="$u_hi" -v rl="$r_lo" -v rh="$r_hi" 'BEGIN {
    printf "CorvCfgTool -d: %.2f ms median (%d runs, alternating; 10-90%%: %.2f..%.2f); -h %.2f ms (%.2f..%.2f); ratio %.2f (pairs %.2f..%.2f)\n",
        q * 1000, n, ql * 1000, qh * 1000, u * 1000, ul * 1000, uh * 1000, q / u, rl, rh
    printf "peak resident memory: -d %.1f MiB, -h %.1f MiB\n", rq / 1024, ru / 1024 }'
goal "query time, -d over -h" "$(printf '%.2f' "$r_med")" 1.60 \
    "CorvCfgTool -h $(awk -v u="$t_usage" 'BEGIN { printf "%.2f", u * 1000 }') ms"
goal "query peak memory MiB" "$(awk -v k="$rss_query" 'BEGIN { printf "%.1f", k / 1024 }')" 8 \
    "-h $(awk -v k="$rss_usage" 'BEGIN { printf "%.1f", k / 1024 }') MiB"

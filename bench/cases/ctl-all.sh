#!/usr/bin/env bash
# CorvCtl on a bench of sensors, side by side:
#   - `CorvCtl --all config set` on 8 emulated sensors against the same
#     command on one sensor (goal: at most 1.5 times as long; each save
#     waits the sensor's 4 s restart allowance, so the 8 must overlap);
#   - `CorvCtl list` over 8 sensors of which 2 are silent against `list`
#     over 1 silent sensor (goal: at most 1.25 times as long; a silent
#     sensor costs one 15 s transport budget, however many there are).
#   bench/cases/ctl-all.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
runs=${BENCH_RUNS:-3}
# shellcheck source=../lib.sh
. "$src/bench/lib.sh"
ctl=$build/bin/CorvCtl

# sensors N SILENT...: emulator arguments for N sensors s0..s(N-1) on fresh
# image copies; the listed ones never answer.
sensors() {
    local n=$1 i
    shift
    for ((i = 0; i < n; i++)); do
        rm -rf "$work/img$i"
        cp -r "$src/emulator/images/rt20" "$work/img$i"
        printf '%s\n' --usb "s$i" --image "$work/img$i" --vendor 8110 --product 8292 \
            --serial-number "$((100 + i))"
        for s in "$@"; do
            [ "$s" = "$i" ] && printf '%s\n' --silent-after 0
        done
    done
}

# emulate ARGS: (re)starts the emulator.
emulate() {
    if [ -n "$emu_pid" ]; then
        kill -TERM "$emu_pid" 2>/dev/null || true
        wait "$emu_pid" 2>/dev/null || true
        emu_pid=
    fi
    rm -rf "$CORV_DEVICE_ROOT/usb"
    start_emulator "$@"
}

# Alternating saves of two values, so that every run changes something.
measure_set() {
    local out=$1 i value
    shift
    : > "$out"
    for ((i = 0; i < runs; i++)); do
        value=$((i % 2 ? 0 : 30))
        bench_wall "$ctl" "$@" config set "timeout=$value" >> "$out"
    done
}

mapfile -t args < <(sensors 1)
emulate "${args[@]}"
measure_set "$work/set1" --index 0
mapfile -t args < <(sensors 8)
emulate "${args[@]}"
measure_set "$work/set8" --all
read -r t1 lo1 hi1 < <(spread < "$work/set1")
read -r t8 lo8 hi8 < <(spread < "$work/set8")
awk -v a="$t1" -v b="$t8" -v al="$lo1" -v ah="$hi1" -v bl="$lo8" -v bh="$hi8" -v n="$runs" 'BEGIN {
    printf "config set: one sensor %.2f s (%.2f..%.2f), --all over 8 %.2f s (%.2f..%.2f), %d runs; ratio %.2f (goal <= 1.5)\n",
        a, al, ah, b, bl, bh, n, b / a }'
goal "config set --all over 8 sensors over one" "$(awk -v a="$t1" -v b="$t8" 'BEGIN { printf "%.2f", b / a }')" 1.5 \
    "config set on one sensor $t1 s"

# The silent sensors are waited for side by side: one budget each run.
list_runs=${BENCH_LIST_RUNS:-1}
mapfile -t args < <(sensors 1 0)
emulate "${args[@]}"
: > "$work/list1"
for ((i = 0; i < list_runs; i++)); do
    bench_wall "$ctl" list >> "$work/list1"
done
mapfile -t args < <(sensors 8 2 5)
emulate "${args[@]}"
: > "$work/list8"
for ((i = 0; i < list_runs; i++)); do
    bench_wall "$ctl" list >> "$work/list8"
done
read -r l1 _ _ < <(spread < "$work/list1")
read -r l8 _ _ < <(spread < "$work/list8")
awk -v a="$l1" -v b="$l8" -v n="$list_runs" 'BEGIN {
    printf "list: 1 silent sensor %.2f s, 8 sensors of which 2 silent %.2f s (%d runs); ratio %.2f (goal <= 1.25)\n",
        a, b, n, b / a }'
goal "list over 8 sensors, 2 silent, over 1 silent" "$(awk -v a="$l1" -v b="$l8" 'BEGIN { printf "%.2f", b / a }')" 1.25 \
    "list of 1 silent sensor $l1 s"

#!/usr/bin/env bash
# The console save: `CorvCfgTool -b 9600 -x 1 -t 5` against CorvSensorEmu
# (RT20 image). A save ends with the sensor's reset and a fixed 4000 ms wait
# for its restart; the figure is the wall time above that wait, median and
# spread of BENCH_SAVE_RUNS (default 5) runs.
#   bench/cases/save.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
runs=${BENCH_SAVE_RUNS:-5}
# shellcheck source=../lib.sh
. "$src/bench/lib.sh"
cp -r "$src/emulator/images/rt20" "$work/image"
start_emulator --usb s0 --image "$work/image" \
    --vendor 8110 --product 8292 --serial-number 20417

tool=$build/bin/CorvCfgTool
: > "$work/save"
for i in $(seq "$runs"); do
    # Alternate the values so every save really rewrites both files.
    bench_wall "$tool" -b 9600 -x $((i % 2)) -t $((5 + i % 2)) >> "$work/save"
done
read -r med lo hi < <(awk '{ printf "%.2f\n", ($1 - 4.0) * 1000 }' "$work/save" | spread)
printf "CorvCfgTool save above its 4000 ms wait: %.1f ms median (%d runs; 10-90%%: %.1f..%.1f)\n" \
    "$med" "$runs" "$lo" "$hi"

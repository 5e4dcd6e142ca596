#!/usr/bin/env bash
# The USB route: Tarn_File_Read of a 1 MiB file and Tarn_Get_Config
# exchanges per second through CorvSensorEmu, each as a ratio against the
# same bytes moved through a FIFO pair between two bare processes.
#   bench/cases/usb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
seconds=${BENCH_SECONDS:-3}
# shellcheck source=../lib.sh
. "$src/bench/lib.sh"
size=1048576
sample_image $size

# Every process of the case runs on one CPU: an exchange's cost is mostly
# the hand-over between two processes, and spread over CPUs that moved by
# a factor of three from run to run with where the scheduler put them.
bench_pin=(taskset -c "$(($(nproc) - 1))")
start_emulator --log "$work/log" --usb s0 --image "$work/image"

"${bench_pin[@]}" "$build/bin/corv_bench_usb" route A:/bench.bin $size "$seconds" > "$work/route"

# The floor moves exactly what the route moved: sizes from the exchange log.
read -r read_req read_reply < <(log_sizes "$work/log" 176)
read -r cfg_req cfg_reply < <(log_sizes "$work/log" 73)
fifo_floor "$read_req" "$read_reply" "$work/floor_read"
fifo_floor "$cfg_req" "$cfg_reply" "$work/floor_cfg"

r_read=$(median file_read "$work/route")
r_cfg=$(median get_config "$work/route")
f_read=$(median floor "$work/floor_read")
f_cfg=$(median floor "$work/floor_cfg")
awk -v r="$r_read" -v f="$f_read" -v n="$(runs file_read "$work/route")" -v b="$read_reply" 'BEGIN {
    printf "Tarn_File_Read 1 MiB: %.2f ms median (%d runs, reply %d bytes); FIFO floor %.3f ms; ratio %.1f\n", r, n, b, f, r / f }'
awk -v r="$r_cfg" -v f="$f_cfg" -v n="$(runs get_config "$work/route")" 'BEGIN {
    printf "Tarn_Get_Config: %.0f exchanges/s (%d runs); FIFO floor %.0f /s; ratio %.1f\n", 1000 / r, n, 1000 / f, r / f }'
r_give=$(median after_give_up "$work/route")
r_conn=$(median connection "$work/route")
awk -v g="$r_give" -v c="$r_conn" -v r="$r_cfg" 'BEGIN {
    printf "  after a give-up: %.3f ms for the next Tarn_Get_Config (%.2fx one in step: the probe)\n", g, g / r
    printf "  per connection: Tarn_Open + Tarn_Get_Config + Tarn_Close %.3f ms (%.2fx one exchange)\n", c, c / r }'

#!/usr/bin/env bash
# The USB route over libusb, with the sensor on the emulator's mocked USB bus
# (umockdev) and no FIFO interfaces: Tarn_File_Read of a 1 MiB file and
# Tarn_Get_Config exchanges, each as a ratio against a bare libusb client
# that moves the same bytes through the same mocked device, the two
# alternating exchange by exchange in one process so that both meet the
# same load (each of the mock's round trips costs far more than the gap
# between them, and moves with what else the machine runs). What the mock
# itself costs shows beside it: the same bytes through a FIFO pair between
# two bare processes. Goals: Get_Config at most 1.3 times the bare client,
# the 1 MiB read at most 1.25 times.
#   bench/cases/usb-libusb.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
seconds=${BENCH_SECONDS:-3}
# shellcheck source=../lib.sh
. "$src/bench/lib.sh"
size=1048576
sample_image $size

start_emulator --log "$work/log" --mock-usb 1 --image "$work/image"
if [ -z "$mock_dir" ]; then
    echo "the emulator named no testbed folder" >&2
    exit 1
fi
on_bus() { LD_PRELOAD="libumockdev-preload.so.0${LD_PRELOAD:+:$LD_PRELOAD}" UMOCKDEV_DIR=$mock_dir "$@"; }

on_bus "$build/bin/corv_bench_usb" route A:/bench.bin $size "$seconds" libusb-floor > "$work/route"

read -r read_req read_reply < <(log_sizes "$work/log" 176)
read -r cfg_req cfg_reply < <(log_sizes "$work/log" 73)
# The floor must have moved what the route moved.
field() { awk -v k="$1" -v f="$2" '$1 == k { for (i = 1; i < NF; i++) if ($i == f) print $(i + 1) }' "$work/route"; }
if [ "$(field floor_read request) $(field floor_read reply)" != "$read_req $read_reply" ] ||
   [ "$(field floor_config request) $(field floor_config reply)" != "$cfg_req $cfg_reply" ]; then
    echo "the libusb floor moved other bytes than the route:" >&2
    grep '^floor_' "$work/route" >&2
    grep -E ' op=(73|176) ' "$work/log" | head -2 >&2
    exit 1
fi
fifo_floor "$read_req" "$read_reply" "$work/fifo_read"
fifo_floor "$cfg_req" "$cfg_reply" "$work/fifo_cfg"

r_read=$(median file_read "$work/route")
r_cfg=$(median get_config "$work/route")
l_read=$(median floor_read "$work/route")
l_cfg=$(median floor_config "$work/route")
f_read=$(median floor "$work/fifo_read")
f_cfg=$(median floor "$work/fifo_cfg")
awk -v r="$r_read" -v l="$l_read" -v f="$f_read" -v n="$(runs file_read "$work/route")" -v b="$read_reply" 'BEGIN {
    printf "Tarn_File_Read 1 MiB over libusb: %.2f ms median (%d runs, reply %d bytes); libusb floor %.2f ms; ratio %.2f\n", r, n, b, l, r / l
    printf "  mock cost: libusb floor %.2f ms vs FIFO floor %.3f ms for the same bytes (%.1fx)\n", l, f, l / f }'
awk -v r="$r_cfg" -v l="$l_cfg" -v f="$f_cfg" -v n="$(runs get_config "$work/route")" 'BEGIN {
    printf "Tarn_Get_Config over libusb: %.0f exchanges/s (%d runs); libusb floor %.0f /s; ratio %.2f\n", 1000 / r, n, 1000 / l, r / l
    printf "  mock cost: libusb floor %.3f ms vs FIFO floor %.3f ms per exchange (%.1fx)\n", l, f, l / f }'
r_give=$(median after_give_up "$work/route")
r_conn=$(median connection "$work/route")
awk -v g="$r_give" -v c="$r_conn" -v r="$r_cfg" 'BEGIN {
    printf "  after a give-up: %.3f ms for the next Tarn_Get_Config (%.2fx one in step: the probe)\n", g, g / r
    printf "  per connection: Tarn_Open + Tarn_Get_Config + Tarn_Close %.3f ms (%.2fx one exchange)\n", c, c / r }'
goal "libusb Tarn_Get_Config over the bare client" "$(awk -v r="$r_cfg" -v l="$l_cfg" 'BEGIN { printf "%.2f", r / l }')" 1.30 \
    "bare libusb client $(printf '%.3f' "$l_cfg") ms per exchange"
goal "libusb 1 MiB Tarn_File_Read over the bare client" "$(awk -v r="$r_read" -v l="$l_read" 'BEGIN { printf "%.2f", r / l }')" 1.25 \
    "bare libusb client $(printf '%.2f' "$l_read") ms"

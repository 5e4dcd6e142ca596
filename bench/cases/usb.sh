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
cp -r "$src/emulator/images/sample" "$work/image"
size=1048576
head -c $size /dev/urandom > "$work/image/bench.bin"

# Every process of the case runs on one CPU: an exchange's cost is mostly
# the hand-over between two processes, and spread over CPUs that moved by
# a factor of three from run to run with where the scheduler put them.
pin=(taskset -c "$(( $(nproc) - 1 ))")
start_emulator_pinned() {
    rm -f "$work/ready"
    mkfifo "$work/ready"
    "${pin[@]}" "$build/bin/CorvSensorEmu" "$@" > "$work/ready" &
    emu_pid=$!
    if ! timeout 10 grep -q -m1 "CorvSensorEmu ready" < "$work/ready"; then
        echo "the emulator did not start" >&2
        exit 1
    fi
}
start_emulator_pinned --log "$work/log" --usb s0 --image "$work/image"

"${pin[@]}" "$build/bin/corv_bench_usb" route A:/bench.bin $size "$seconds" > "$work/route"

# The floor moves exactly what the route moved: sizes from the exchange log.
sizes() { grep " op=$1 " "$work/log" | head -1 | sed -E 's/.* len=([0-9]+) .* reply=([0-9]+) .*/\1 \2/'; }
read -r read_req read_reply < <(sizes 176)
read -r cfg_req cfg_reply < <(sizes 73)
floor() { # REQUEST REPLY OUTPUT
    rm -f "$work/echo_ready"
    mkfifo "$work/echo_ready"
    "${pin[@]}" "$build/bin/corv_bench_usb" echo "$2" > "$work/echo_ready" &
    local echo_pid=$!
    timeout 10 grep -q -m1 ready < "$work/echo_ready"
    "${pin[@]}" "$build/bin/corv_bench_usb" floor "$1" "$seconds" > "$3"
    kill -TERM $echo_pid
    wait $echo_pid
}
floor "$read_req" "$read_reply" "$work/floor_read"
floor "$cfg_req" "$cfg_reply" "$work/floor_cfg"

median() { awk -v k="$1" '$1 == k { print $3 }' "$2"; }
runs() { awk -v k="$1" '$1 == k { print $5 }' "$2"; }
r_read=$(median file_read "$work/route")
r_cfg=$(median get_config "$work/route")
f_read=$(median floor "$work/floor_read")
f_cfg=$(median floor "$work/floor_cfg")
awk -v r="$r_read" -v f="$f_read" -v n="$(runs file_read "$work/route")" -v b="$read_reply" 'BEGIN {
    printf "Tarn_File_Read 1 MiB: %.2f ms median (%d runs, reply %d bytes); FIFO floor %.3f ms; ratio %.1f\n", r, n, b, f, r / f }'
awk -v r="$r_cfg" -v f="$f_cfg" -v n="$(runs get_config "$work/route")" 'BEGIN {
    printf "Tarn_Get_Config: %.0f exchanges/s (%d runs); FIFO floor %.0f /s; ratio %.1f\n", 1000 / r, n, 1000 / f, r / f }'

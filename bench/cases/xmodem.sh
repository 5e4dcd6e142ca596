#!/usr/bin/env bash
# XModem throughput of a 256 KiB transfer over a pseudo-terminal pair: our
# sender and receiver against lrzsz sx and rx, measured in the same run.
# Ratio = our median time / lrzsz median time (below 1: ours is faster).
# lrzsz's times include starting two processes and rx's wait of about a
# second of silence before it acknowledges the end, so a second line sets
# the fixed costs aside: the difference to a one-block (128-byte) transfer.
# Both pairs run on one CPU: spread over two, lrzsz's pair often loses a
# block to rx's input flush and waits out a time-out of seconds, or gives
# up. Runs that still do are counted and left out of the figures (see
# corv_bench_xmodem).
#   bench/cases/xmodem.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
seconds=${BENCH_SECONDS:-3}
size=262144
big=$("$build/bin/corv_bench_xmodem" $size "$seconds")
small=$("$build/bin/corv_bench_xmodem" 128 "$seconds")
pick() { awk -v k="$1" -v f="$2" '$1 == k { print $f }' <<< "$3"; }
awk -v o="$(pick ours 3 "$big")" -v t="$(pick lrzsz 3 "$big")" \
    -v o1="$(pick ours 3 "$small")" -v t1="$(pick lrzsz 3 "$small")" -v s=$size \
    -v ol="$(pick ours 7 "$big")" -v oh="$(pick ours 9 "$big")" \
    -v tl="$(pick lrzsz 7 "$big")" -v th="$(pick lrzsz 9 "$big")" \
    -v ts="$(pick lrzsz 11 "$big")" -v tf="$(pick lrzsz 13 "$big")" \
    -v os="$(pick ours 11 "$big")" -v of="$(pick ours 13 "$big")" 'BEGIN {
    printf "XModem 256 KiB: ours %.1f ms (%.0f KiB/s; 10-90%%: %.1f..%.1f), lrzsz sx/rx %.1f ms (%.0f KiB/s; %.1f..%.1f); ratio %.2f\n",
        o, s / 1024 / (o / 1000), ol, oh, t, s / 1024 / (t / 1000), tl, th, o / t
    printf "runs set aside: ours %d stalled, %d failed; lrzsz %d stalled, %d failed\n", os, of, ts, tf
    printf "XModem 256 KiB less a 128-byte transfer: ours %.1f ms, lrzsz %.1f ms; ratio %.2f\n",
        o - o1, t - t1, (o - o1) / (t - t1) }'

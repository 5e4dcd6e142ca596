#!/usr/bin/env bash
# The diagnostics archive: `CorvCtl backup` of a 20 MB sensor image of about
# 500 files of mixed compressibility through CorvSensorEmu, as a ratio of its
# wall time to Info-ZIP `zip -r -P` of the same files already on local disk,
# measured in the same run; and CorvCtl's peak resident memory.
#   bench/cases/archive.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
runs=${BENCH_RUNS:-5}
# shellcheck source=../lib.sh
. "$src/bench/lib.sh"
mkdir -p "$work/image/config" "$work/out" "$work/zipout"
cp "$src/emulator/images/archive/config/FWIni.xml" "$work/image/config/"
# 500 files in 20 folders, 8 KiB to 76 KiB (about 20 MB): a third text, a
# third noise, a third half of each; deterministic.
python3 - "$work/image" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(7)
words = [b"sensor", b"capture", b"template", b"policy", b"timeout", b"baud", b"ok\r\n"]
for n in range(500):
    folder = os.path.join(root, "d%02d" % (n % 20))
    os.makedirs(folder, exist_ok=True)
    size = 8192 + (n * 7919) % 69632
    kind = n % 3
    if kind == 0:
        data = b" ".join(rng.choice(words) for _ in range(size // 4))[:size]
    elif kind == 1:
        data = rng.randbytes(size)
    else:
        half = size // 2
        data = rng.randbytes(half) + b"a" * (size - half)
    with open(os.path.join(folder, "f%03d.bin" % n), "wb") as out:
        out.write(data)
PY

start_emulator --usb s0 --image "$work/image"

# Wall seconds and peak resident KiB of one command.
measure() {
    python3 -c '
import resource, subprocess, sys, time
start = time.monotonic()
done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
elapsed = time.monotonic() - start
if done.returncode != 0:
    sys.exit("failed: %r" % sys.argv[1:])
print("%.4f %d" % (elapsed, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
' "$@"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$work/backup"
: > "$work/zip"
for _ in $(seq "$runs"); do
    rm -rf "$work/out"/* "$work/zipout"/*
    measure "$build/bin/CorvCtl" backup "$work/out" >> "$work/backup"
    (cd "$work/image" && measure zip -q -r -P abcd40021 "$work/zipout/ref.zip" .) >> "$work/zip"
done
bytes=$(du -sb "$work/image" | cut -f1)
files=$(find "$work/image" -type f | wc -l)
t_backup=$(awk '{ print $1 }' "$work/backup" | median)
t_zip=$(awk '{ print $1 }' "$work/zip" | median)
rss=$(awk '{ print $2 }' "$work/backup" | sort -n | tail -1)
archive=$(ls "$work/out"/*.cvd)
awk -v b="$t_backup" -v z="$t_zip" -v n="$runs" -v f="$files" -v s="$bytes" \
    -v rss="$rss" -v a="$(stat -c %s "$archive")" -v r="$(stat -c %s "$work/zipout/ref.zip")" 'BEGIN {
    printf "CorvCtl backup of %d files, %.1f MB: %.3f s median (%d runs); zip -r -P %.3f s; ratio %.2f\n", f, s / 1e6, b, n, z, b / z
    printf "CorvCtl peak resident memory: %.1f MiB; archive %.1f MB (zip %.1f MB)\n", rss / 1024, a / 1e6, r / 1e6 }'

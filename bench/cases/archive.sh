#!/usr/bin/env bash
# The diagnostics archive: `CorvCtl backup` of a 20 MB sensor image of about
# 500 files of mixed compressibility through CorvSensorEmu, as a ratio of its
# wall time to Info-ZIP `zip -r -P` of the same files already on local disk,
# measured in the same run; and CorvCtl's peak resident memory.
#   bench/cases/archive.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
runs=${BENCH_ARCHIVE_RUNS:-5}
# shellcheck source=../lib.sh
. "$src/bench/lib.sh"
mkdir -p "$work/image/config" "$work/out" "$work/zipout"
cp "$src/emulator/images/archive/config/FWIni.xml" "$work/image/config/"
# 500 files of 8 KiB to 76 KiB (about 20 MB) in nested folders up to four
# deep: a third random bytes, a third repetitive text, a third small XML
# records; the same files in every run (fixed seed).
python3 - "$work/image" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(14)
words = ["sensor", "capture", "template", "policy", "timeout", "baud", "ok"]
for n in range(500):
    parts = ["d%02d" % (n % 12)]
    if n % 3:
        parts.append("s%d" % (n % 5))
    if n % 4 == 1:
        parts.append("t%d" % (n % 7))
    if n % 10 == 3:
        parts.append("u%d" % (n % 2))
    folder = os.path.join(root, *parts)
    os.makedirs(folder, exist_ok=True)
    size = 8192 + (n * 7919) % 69632
    kind = n % 3
    if kind == 0:
        data = rng.randbytes(size)
    elif kind == 1:
        lines = []
        while sum(len(l) for l in lines) < size:
            lines.append(" ".join(rng.choice(words) for _ in range(8)) + "\r\n")
        data = "".join(lines).encode()[:size]
    else:
        records = ['<?xml version="1.0"?>\n<records>\n']
        i = 0
        while sum(len(r) for r in records) < size:
            records.append('  <record id="%d"><user>%05d</user><finger>%d</finger>'
                           '<score>%d</score><time>%d</time></record>\n'
                           % (i, rng.randrange(100000), rng.randrange(10),
                              rng.randrange(1000), 1700000000 + rng.randrange(10 ** 7)))
            i += 1
        data = "".join(records).encode()[:size]
    with open(os.path.join(folder, "f%03d.%s" % (n, ("bin", "txt", "xml")[kind])), "wb") as out:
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
# The archive's password: the build's word and the image's serial number.
word=$(sed -n 's/^CORV_ARCHIVE_WORD:STRING=//p' "$build/CMakeCache.txt")
serial=$(sed -n 's:.*<Device_Serial_Number>\([0-9]*\)</Device_Serial_Number>.*:\1:p' \
    "$work/image/config/FWIni.xml")
password=$word$serial

: > "$work/backup"
: > "$work/zip"
for _ in $(seq "$runs"); do
    rm -rf "$work/out"/* "$work/zipout"/*
    measure "$build/bin/CorvCtl" backup "$work/out" >> "$work/backup"
    (cd "$work/image" && measure zip -q -r -P "$password" "$work/zipout/ref.zip" .) >> "$work/zip"
done
archive=$(ls "$work/out"/*.cvd)
# The archive must stay what it was: every file entry encrypted, and the
# files come back whole through Info-ZIP unzip and Python's zipfile.
if ! unzip -tqq -P "$password" "$archive"; then
    echo "unzip cannot read the archive" >&2
    exit 1
fi
python3 - "$archive" "$work/image" "$password" <<'PY'
import os, sys, zipfile
archive, image, password = sys.argv[1], sys.argv[2], sys.argv[3].encode()
with zipfile.ZipFile(archive) as z:
    files = [i for i in z.infolist() if not i.is_dir()]
    for info in files:
        if not info.flag_bits & 1:
            sys.exit("entry %s is not encrypted" % info.filename)
        with open(os.path.join(image, info.filename), "rb") as f:
            if z.read(info, pwd=password) != f.read():
                sys.exit("entry %s differs from the sensor file" % info.filename)
PY
bytes=$(du -sb "$work/image" | cut -f1)
files=$(find "$work/image" -type f | wc -l)
read -r t_backup b_lo b_hi < <(awk '{ print $1 }' "$work/backup" | spread)
read -r t_zip z_lo z_hi < <(awk '{ print $1 }' "$work/zip" | spread)
rss=$(awk '{ print $2 }' "$work/backup" | sort -n | tail -1)
awk -v b="$t_backup" -v z="$t_zip" -v n="$runs" -v f="$files" -v s="$bytes" \
    -v bl="$b_lo" -v bh="$b_hi" -v zl="$z_lo" -v zh="$z_hi" \
    -v rss="$rss" -v a="$(stat -c %s "$archive")" -v r="$(stat -c %s "$work/zipout/ref.zip")" 'BEGIN {
    printf "CorvCtl backup of %d files, %.1f MB: %.3f s median (%d runs, 10-90%%: %.3f..%.3f); zip -r -P %.3f s (%.3f..%.3f); ratio %.2f\n",
        f, s / 1e6, b, n, bl, bh, z, zl, zh, b / z
    printf "archive %.2f MB, zip default level %.2f MB: %+.1f%%; entries encrypted, unzip and zipfile read them back\n",
        a / 1e6, r / 1e6, (a / r - 1) * 100
    printf "CorvCtl peak resident memory: %.1f MiB\n", rss / 1024 }'

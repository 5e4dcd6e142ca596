#!/usr/bin/env bash
# The diagnostics archive: `CorvCtl backup` of two 20 MB sensor images of 500
# files through CorvSensorEmu, each as a ratio of its wall time to Info-ZIP
# `zip -r -P` of the same files already on local disk, measured in the same
# run; the archive's size against zip's default-level archive; and
# CorvCtl's peak resident memory. The images (the same files in every run,
# fixed seeds):
#   nested  files of 8 KiB to 76 KiB in folders up to four deep: a third
#           random bytes, a third repetitive text, a third XML records
#   mixed   a third random bytes and a third repetitive text of 20 KiB to
#           96 KiB, a third small XML files of 1 KiB to 6 KiB
# The time goal's figure is the median of the ratios of alternating pairs
# (one backup, then one zip run), BENCH_ARCHIVE_RUNS (default 7) of them.
#   bench/cases/archive.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
runs=${BENCH_ARCHIVE_RUNS:-7}
# shellcheck source=../lib.sh
. "$src/bench/lib.sh"

# make_image KIND FOLDER: the settings document and the files of KIND.
make_image() {
    mkdir -p "$2/config"
    cp "$src/emulator/images/archive/config/FWIni.xml" "$2/config/"
    python3 - "$1" "$2" <<'PY'
import os, random, sys
kind_of_tree, root = sys.argv[1], sys.argv[2]
words = ["sensor", "capture", "template", "policy", "timeout", "baud", "ok"]

def text(rng, size):
    lines = []
    while sum(len(l) for l in lines) < size:
        lines.append(" ".join(rng.choice(words) for _ in range(8)) + "\r\n")
    return "".join(lines).encode()[:size]

def records(rng, size):
    out = ['<?xml version="1.0"?>\n<records>\n']
    i = 0
    while sum(len(r) for r in out) < size:
        out.append('  <record id="%d"><user>%05d</user><finger>%d</finger>'
                   '<score>%d</score><time>%d</time></record>\n'
                   % (i, rng.randrange(100000), rng.randrange(10),
                      rng.randrange(1000), 1700000000 + rng.randrange(10 ** 7)))
        i += 1
    return "".join(out).encode()[:size]

def write(parts, name, data):
    folder = os.path.join(root, *parts)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)

if kind_of_tree == "nested":
    rng = random.Random(14)
    for n in range(500):
        parts = ["d%02d" % (n % 12)]
        if n % 3:
            parts.append("s%d" % (n % 5))
        if n % 4 == 1:
            parts.append("t%d" % (n % 7))
        if n % 10 == 3:
            parts.append("u%d" % (n % 2))
        size = 8192 + (n * 7919) % 69632
        kind = n % 3
        data = (rng.randbytes, lambda s: text(rng, s), lambda s: records(rng, s))[kind](size)
        write(parts, "f%03d.%s" % (n, ("bin", "txt", "xml")[kind]), data)
else:
    # A log with a timestamp on every line repeats less than the words
    # alone; the records are many small files, as a sensor's users are.
    rng = random.Random(23)
    for n in range(500):
        kind = n % 3
        if kind == 0:
            size = 20480 + rng.randrange(77824)
            write(["blobs", "b%d" % (n % 4)], "blob%03d.bin" % n, rng.randbytes(size))
        elif kind == 1:
            size = 20480 + rng.randrange(77824)
            lines, t = [], 1700000000 + n * 3600
            while sum(len(l) for l in lines) < size:
                t += rng.randrange(5)
                lines.append("%d %s\n" % (t, " ".join(rng.choice(words) for _ in range(6))))
            write(["logs"], "log%03d.txt" % n, "".join(lines).encode()[:size])
        else:
            size = 1024 + rng.randrange(5120)
            write(["users", "g%d" % (n % 10)], "user%03d.xml" % n, records(rng, size))
PY
}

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

# bench_tree KIND: backs up the image of KIND against zip, checks the
# archive and prints the figures and goals.
bench_tree() {
    local kind=$1 image=$work/image-$1
    make_image "$kind" "$image"
    mkdir -p "$work/out" "$work/zipout"
    start_emulator --usb s0 --image "$image"
    # The archive's password: the build's word and the image's serial number.
    local word serial password
    word=$(sed -n 's/^CORV_ARCHIVE_WORD:STRING=//p' "$build/CMakeCache.txt")
    serial=$(sed -n 's:.*<Device_Serial_Number>\([0-9]*\)</Device_Serial_Number>.*:\1:p' \
        "$image/config/FWIni.xml")
    password=$word$serial

    : > "$work/backup"
    : > "$work/zip"
    for _ in $(seq "$runs"); do
        rm -rf "$work/out"/* "$work/zipout"/*
        measure "$build/bin/CorvCtl" backup "$work/out" >> "$work/backup"
        (cd "$image" && measure zip -q -r -P "$password" "$work/zipout/ref.zip" .) >> "$work/zip"
    done
    stop_emulator
    local archive
    archive=$(ls "$work/out"/*.cvd)
    # The archive must stay what it was: every file entry encrypted, and the
    # files come back whole through Info-ZIP unzip and Python's zipfile.
    if ! unzip -tqq -P "$password" "$archive"; then
        echo "unzip cannot read the archive" >&2
        exit 1
    fi
    python3 - "$archive" "$image" "$password" <<'PY'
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
    local bytes files t_backup b_lo b_hi t_zip z_lo z_hi rss a r
    bytes=$(find "$image" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    files=$(find "$image" -type f | wc -l)
    read -r t_backup b_lo b_hi < <(awk '{ print $1 }' "$work/backup" | spread)
    read -r t_zip z_lo z_hi < <(awk '{ print $1 }' "$work/zip" | spread)
    local pair p_lo p_hi
    read -r pair p_lo p_hi < <(paste "$work/backup" "$work/zip" | awk '{ print $1 / $3 }' | spread)
    rss=$(awk '{ print $2 }' "$work/backup" | sort -n | tail -1)
    a=$(stat -c %s "$archive")
    r=$(stat -c %s "$work/zipout/ref.zip")
    awk -v k="$kind" -v b="$t_backup" -v z="$t_zip" -v n="$runs" -v f="$files" -v s="$bytes" \
        -v bl="$b_lo" -v bh="$b_hi" -v zl="$z_lo" -v zh="$z_hi" \
        -v rss="$rss" -v a="$a" -v r="$r" -v pl="$p_lo" -v ph="$p_hi" 'BEGIN {
        printf "%s: CorvCtl backup of %d files, %.1f MB: %.3f s median (%d runs, 10-90%%: %.3f..%.3f); zip -r -P %.3f s (%.3f..%.3f); ratio %.2f (pairs %.2f..%.2f)\n",
            k, f, s / 1e6, b, n, bl, bh, z, zl, zh, b / z, pl, ph
        printf "%s: archive %.2f MB, zip default level %.2f MB: %+.1f%%; entries encrypted, unzip and zipfile read them back\n",
            k, a / 1e6, r / 1e6, (a / r - 1) * 100
        printf "%s: CorvCtl peak resident memory: %.1f MiB\n", k, rss / 1024 }'
    goal "backup time, $kind" "$(printf '%.2f' "$pair")" \
        0.80 "zip -r -P $t_zip s"
    goal "backup size, $kind" "$(awk -v a="$a" -v r="$r" 'BEGIN { printf "%.3f", a / r }')" \
        1.02 "zip's default-level archive $r bytes"
    goal "backup peak memory MiB, $kind" "$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
        64 "none"
    rm -rf "$image" "$work/out" "$work/zipout"
}

bench_tree nested
bench_tree mixed

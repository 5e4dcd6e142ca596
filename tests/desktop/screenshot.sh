#!/usr/bin/env bash
# Starts CorvConfigTool under a virtual X server against an emulated RT20,
# lets it query the sensor and saves a picture of the window.
#   screenshot.sh BIN_DIR IMAGE_DIR OUTPUT.png
# Fails when the window never appeared, the query failed or no PNG came out.
set -euo pipefail
bin=$1 image=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)

# Sanitizer builds: reports that belong to the X11 and session-bus libraries.
# (Unused by a build without sanitizers.)
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}suppressions=$here/xcb-sanitizer.supp"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/xcb-leaks.supp"

work=$(mktemp -d)
emu_pid=
cleanup() {
    if [ -n "$emu_pid" ]; then
        kill -TERM "$emu_pid" 2>/dev/null || true
        wait "$emu_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export CORV_DEVICE_ROOT=$work/root
cp -r "$image" "$work/image"
mkfifo "$work/ready"
"$bin/CorvSensorEmu" --usb s0 --image "$work/image" --vendor 8110 --product 8292 \
    --serial-number 20417 --firmware 8300 >"$work/ready" &
emu_pid=$!
if ! timeout 10 grep -q -m1 "CorvSensorEmu ready" <"$work/ready"; then
    echo "the emulator did not come up" >&2
    exit 1
fi

# A private install layout (bin/ beside tmp/), so the program's work folder
# is its own and no other test's copies of the same sensor meet it there.
mkdir -p "$work/inst/bin" "$work/inst/tmp"
cp "$bin/CorvConfigTool" "$work/inst/bin/"

rm -f "$out"
status=0
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
    "$work/inst/bin/CorvConfigTool" --screenshot "$out" || status=$?
case $status in
0) ;;
2) echo "the dialog window never appeared" >&2; exit 1 ;;
4) echo "the query failed (the picture shows the error)" >&2; exit 1 ;;
*) echo "CorvConfigTool ended with $status" >&2; exit 1 ;;
esac
if [ "$(head -c 8 "$out" | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
    echo "$out is not a PNG" >&2
    exit 1
fi
echo "screenshot: $out"

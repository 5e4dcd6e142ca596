#!/usr/bin/env bash
# The packaged programs, extracted into a fresh folder (which has no usr/tmp,
# as a system install has none) and run from PATH against the emulator:
#   extracted.sh query   CorvCfgTool -d, CorvCtl info and ls
#   extracted.sh save    CorvCfgTool -b -x -t
# They print exactly what the build tree's programs print, find every
# library they need, keep their temporary copies in <device root>/work and
# leave nothing there.
source "$(dirname "$0")/lib.sh"
need dpkg-deb ldd
mode=${1:?query or save}
pkg=$(extract_package)
[ ! -e "$pkg/usr/tmp" ] || fail "the package made usr/tmp"
# What the install tree holds, to show afterwards that the programs wrote
# nothing into it.
tree_state() { find "$pkg" -printf '%P %y %s %T@\n' | sort; }
tree_state >"$work/tree-before"

for program in "$pkg"/usr/bin/*; do
    ldd "$program" >"$work/ldd" 2>&1 || fail "ldd $program: $(cat "$work/ldd")"
    grep -q 'not found' "$work/ldd" && fail "$program: $(grep 'not found' "$work/ldd")"
done

# The build tree's programs, copied into a bin folder with its own tmp
# beside it: the build tree's layout, without sharing build/tmp with cases
# that run at the same time against sensors of the same serial number.
built=$work/built
mkdir -p "$built/bin" "$built/tmp"
cp "$BUILD/bin/CorvCfgTool" "$BUILD/bin/CorvCtl" "$built/bin/"

# run_both NAME ARGS...: the build tree's program, then the packaged one
# from PATH; same exit code, same standard output.
run_both() {
    local name=$1 rc_build rc_pkg
    shift
    rc_build=$(run_tool "$work/build.out" "$built/bin/$name" "$@")
    rc_pkg=$(PATH=$pkg/usr/bin:$PATH run_tool "$work/pkg.out" "$name" "$@")
    diff "$work/build.out" "$work/pkg.out" >&2 || fail "$name $* prints otherwise when packaged"
    [ "$rc_build" = "$rc_pkg" ] || fail "$name $*: exit $rc_pkg packaged, $rc_build built"
    echo "$rc_pkg"
}

case $mode in
query)
    image=$(copy_image rt20)
    start_emulator -- --usb s0 --image "$image" "${rt20_identity[@]}"
    [ "$(run_both CorvCfgTool -d)" = 0 ] || fail "the query failed"
    expect_output "$work/pkg.out" "$rt20_query"
    [ "$(run_both CorvCtl info)" = 0 ] || fail "CorvCtl info failed"
    [ "$(run_both CorvCtl ls -R A:/config)" = 0 ] || fail "CorvCtl ls failed"
    [ "$(run_both CorvCtl --version)" = 0 ] || fail "CorvCtl --version failed"
    expect_output "$work/pkg.out" "CorvCtl $PKG_VERSION"$'\n'
    ;;
save)
    # Each program saves to its own sensor, at the same time (a save waits
    # out the sensor's restart); afterwards both sensors hold the same files.
    declare -A save_pid=()
    for who in build pkg; do
        export CORV_DEVICE_ROOT=$work/root-$who
        image=$(copy_image rt20)
        cp -r "$image" "$work/before-$who"
        start_emulator -- --usb s0 --image "$image" "${rt20_identity[@]}"
        ln -s "$image" "$work/image-$who"
        if [ "$who" = build ]; then
            run_tool "$work/save-$who" "$built/bin/CorvCfgTool" -b 115200 -x 1 -t 30 >"$work/rc-$who" &
        else
            PATH=$pkg/usr/bin:$PATH run_tool "$work/save-$who" CorvCfgTool -b 115200 -x 1 -t 30 \
                >"$work/rc-$who" &
        fi
        save_pid[$who]=$!
    done
    for who in build pkg; do
        wait "${save_pid[$who]}" || fail "the $who save: $(cat "$work/save-$who.err")"
        [ "$(cat "$work/rc-$who")" = 0 ] || fail "the $who save failed: $(cat "$work/save-$who")"
    done
    diff "$work/save-build" "$work/save-pkg" >&2 || fail "the packaged save prints otherwise"
    expect_output "$work/save-pkg" "$rt20_save"
    diff -r "$work/image-build/" "$work/image-pkg/" >&2 || fail "the two saves left different sensor files"
    diff -r -q "$work/before-pkg" "$work/image-pkg/" >/dev/null && fail "the save changed nothing"
    ;;
*) fail "unknown mode $mode" ;;
esac

# The packaged programs' work folder: private, and empty again.
[ -d "$CORV_DEVICE_ROOT/work" ] || fail "no work folder in the device root"
[ "$(stat -c %a "$CORV_DEVICE_ROOT/work")" = 700 ] || fail "the work folder is not private"
left=$(leftovers "$CORV_DEVICE_ROOT/work")
[ -z "$left" ] || fail "left in the work folder: $left"
[ ! -e "$pkg/usr/tmp" ] || fail "a program made usr/tmp"
tree_state | diff "$work/tree-before" - >&2 || fail "the programs changed their install tree (diff above)"
left=$(leftovers "$built/tmp")
[ -z "$left" ] || fail "the built programs left in their work folder: $left"
echo "packaged programs ($mode) print as the built ones"

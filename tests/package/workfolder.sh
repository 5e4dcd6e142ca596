#!/usr/bin/env bash
# Where the console tool keeps its temporary copies when it is not in a
# build tree, run as a real process against the emulator:
#   workfolder.sh outside-tree   a copy in <x>/bin with no <x>/tmp: the copies
#                                go to <device root>/work (made 0700) and are
#                                gone afterwards; links planted under their
#                                names are not followed.
#   workfolder.sh unprivileged   <x>/tmp exists but this user may not write
#                                it (run as nobody): the same fallback; a
#                                work folder that is not the user's is not
#                                used.
#   workfolder.sh side-by-side   `cmake --install` into a prefix of its own
#                                gives <prefix>/tmp, which the tools use as
#                                the build tree's use build/tmp; an install
#                                into /usr makes no usr/tmp.
source "$(dirname "$0")/lib.sh"
mode=${1:?outside-tree, unprivileged or side-by-side}

install_tool() {
    mkdir -p "$1/bin"
    cp "$BUILD/bin/CorvCfgTool" "$1/bin/CorvCfgTool"
    chmod 755 "$1/bin/CorvCfgTool"
}

case $mode in
outside-tree)
    tools=$work/tools
    install_tool "$tools"
    image=$(copy_image rt20)
    start_emulator -- --usb s0 --image "$image" "${rt20_identity[@]}"
    [ "$(run_tool "$work/out" "$tools/bin/CorvCfgTool" -d)" = 0 ] || fail "query: $(cat "$work/out")"
    expect_output "$work/out" "$rt20_query"
    work_folder=$CORV_DEVICE_ROOT/work
    [ "$(stat -c %a "$work_folder")" = 700 ] || fail "the work folder is not 0700"
    [ -z "$(leftovers "$work_folder")" ] || fail "left after the query: $(leftovers "$work_folder")"

    # Links under the names of both copies, pointing out of the folder.
    ln -s "$work/victim-policy" "$work_folder/Unit_20417_Policy.xml"
    ln -s "$work/victim-settings" "$work_folder/FWIni.xml"
    [ "$(run_tool "$work/out" "$tools/bin/CorvCfgTool" -b 115200 -x 1 -t 30)" = 0 ] ||
        fail "save: $(cat "$work/out")"
    expect_output "$work/out" "$rt20_save"
    [ ! -e "$work/victim-policy" ] && [ ! -e "$work/victim-settings" ] ||
        fail "a planted link was followed"
    [ -z "$(leftovers "$work_folder")" ] || fail "left after the save: $(leftovers "$work_folder")"
    [ ! -e "$tools/tmp" ] || fail "a tmp folder was made beside bin"
    grep -q '<Baud_Rate>48</Baud_Rate>' "$image/config/FWIni.xml" || fail "the save did not reach the sensor"
    ;;
unprivileged)
    need setpriv
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    [ "$("${as_nobody[@]}" id -u)" = "$(id -u nobody)" ] || fail "setpriv did not change the user"
    chmod 755 "$work"
    inst=$work/inst
    install_tool "$inst"
    mkdir -m 755 "$inst/tmp"
    "${as_nobody[@]}" test -w "$inst/tmp" && fail "nobody may write $inst/tmp; the case proves nothing"
    # The user's own device root; the emulator (as the same user) makes it.
    mkdir -m 700 "$work/home"
    chown nobody:nogroup "$work/home"
    export CORV_DEVICE_ROOT=$work/home/root
    image=$(copy_image rt20)
    chmod 755 "$image"
    chown -R nobody:nogroup "$image"
    start_emulator "${as_nobody[@]}" -- --usb s0 --image "$image" "${rt20_identity[@]}"

    [ "$(run_tool "$work/out" "${as_nobody[@]}" "$inst/bin/CorvCfgTool" -d)" = 0 ] ||
        fail "query: $(cat "$work/out")"
    expect_output "$work/out" "$rt20_query"
    [ "$(run_tool "$work/out" "${as_nobody[@]}" "$inst/bin/CorvCfgTool" -b 115200 -x 1 -t 30)" = 0 ] ||
        fail "save: $(cat "$work/out")"
    expect_output "$work/out" "$rt20_save"
    grep -q '<Baud_Rate>48</Baud_Rate>' "$image/config/FWIni.xml" || fail "the save did not reach the sensor"
    work_folder=$CORV_DEVICE_ROOT/work
    [ "$(stat -c '%U %a' "$work_folder")" = "nobody 700" ] ||
        fail "work folder: $(stat -c '%U %a' "$work_folder")"
    [ -z "$(leftovers "$work_folder")" ] || fail "left in the work folder: $(leftovers "$work_folder")"
    [ -z "$(leftovers "$inst/tmp")" ] || fail "written into $inst/tmp"

    # A work folder that another user made (and could fill with links) is
    # not taken: the query fails as it would without any work folder.
    rmdir "$work_folder"
    mkdir -m 777 "$work_folder"
    rc=$(run_tool "$work/out" "${as_nobody[@]}" "$inst/bin/CorvCfgTool" -d)
    [ "$rc" = 1 ] || fail "the query went on with another user's work folder: $(cat "$work/out")"
    grep -qF "Could Not Write File: $inst/tmp/Unit_20417_Policy.xml" "$work/out" ||
        fail "the failure does not name the installation's folder: $(cat "$work/out")"
    [ -z "$(leftovers "$work_folder")" ] || fail "written into another user's folder"
    ;;
side-by-side)
    need cmake
    prefix=$work/opt
    cmake --install "$BUILD" --prefix "$prefix" >"$work/install.log" 2>&1 ||
        fail "cmake --install: $(cat "$work/install.log")"
    [ -d "$prefix/tmp" ] || fail "the side-by-side install has no tmp beside bin"
    for program in CorvCfgTool CorvCtl CorvConfigTool; do
        [ -x "$prefix/bin/$program" ] || fail "$program was not installed"
    done
    [ -z "$(find "$prefix" -name 'CorvSensorEmu*' -o -name '*test*' -o -name 'bench*')" ] ||
        fail "the install holds development programs: $(find "$prefix" -name 'CorvSensorEmu*' -o -name '*test*')"
    image=$(copy_image rt20)
    start_emulator -- --usb s0 --image "$image" "${rt20_identity[@]}"
    [ "$(run_tool "$work/out" "$prefix/bin/CorvCfgTool" -d)" = 0 ] || fail "query: $(cat "$work/out")"
    expect_output "$work/out" "$rt20_query"
    [ ! -e "$CORV_DEVICE_ROOT/work" ] || fail "the side-by-side install used the device root's folder"
    [ -z "$(leftovers "$prefix/tmp")" ] || fail "left in $prefix/tmp: $(leftovers "$prefix/tmp")"

    # The same install staged for /usr, as a distribution builds it.
    DESTDIR=$work/staged cmake --install "$BUILD" --prefix /usr >"$work/install.log" 2>&1 ||
        fail "cmake --install --prefix /usr: $(cat "$work/install.log")"
    [ -x "$work/staged/usr/bin/CorvCfgTool" ] || fail "nothing was staged"
    [ ! -e "$work/staged/usr/tmp" ] || fail "an install into /usr made usr/tmp"
    ;;
*) fail "unknown mode $mode" ;;
esac
echo "work folder ($mode) as expected"

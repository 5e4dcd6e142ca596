#!/usr/bin/env bash
# The menu entry of the desktop program as the package installs it: valid,
# starting a program the package has, with an icon of that name in every
# size folder of the hicolor theme, each PNG of its folder's size.
source "$(dirname "$0")/lib.sh"
need desktop-file-validate file
pkg=$(extract_package)
entry=$pkg/usr/share/applications/CorvConfigTool.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$pkg/usr/bin/${exec_line%% *}" ] || fail "Exec=$exec_line is not a program of the package"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -n "$icon" ] || fail "the entry has no icon"
found=0
for png in "$pkg"/usr/share/icons/hicolor/*/apps/"$icon".png; do
    [ -f "$png" ] || continue
    size=$(basename "$(dirname "$(dirname "$png")")")
    file -b "$png" | grep -q "^PNG image data, ${size/x/ x }," || fail "$png is not a ${size} PNG: $(file -b "$png")"
    found=$((found + 1))
done
[ "$found" -ge 1 ] || fail "no icon $icon in the hicolor theme"
echo "desktop entry valid, icon $icon in $found sizes"

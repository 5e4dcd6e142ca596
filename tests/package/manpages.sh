#!/usr/bin/env bash
# The manual pages as they are installed (gzip'd, from the build): they
# render without a warning, and they document every option of the usage
# texts, every CorvCtl command of --help, the environment, the files and
# the exit codes.
source "$(dirname "$0")/lib.sh"
need man col
pages=$BUILD/packaging/man

# render PAGE: plain text of the page; fails on any groff or man warning.
render() {
    local gz=$pages/$1.1.gz
    [ -f "$gz" ] || fail "no manual page $gz"
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$gz" 2>"$work/$1.warnings" |
        col -bx >"$work/$1.txt"
    [ ! -s "$work/$1.warnings" ] || fail "$1(1) renders with warnings: $(cat "$work/$1.warnings")"
    [ -s "$work/$1.txt" ] || fail "$1(1) renders empty"
}

# section PAGE NAME: the text of one section (its heading to the next).
section() {
    awk -v name="$2" '/^[A-Z]/ { inside = ($0 == name) ; next } inside' "$work/$1.txt"
}

# tagged PAGE SECTION WORD: WORD starts a tagged paragraph of the section.
# (grep -q reads from a here-string: in a pipeline it may quit before the
# writer is done, and under pipefail the writer's SIGPIPE fails the check.)
tagged() {
    grep -Eq "^ {7}$(sed 's/[.[\*^$]/\\&/g' <<<"$3")( |\$)" <<<"$(section "$1" "$2")" ||
        fail "$1(1), $2: no entry for $3"
}

for page in CorvCfgTool CorvCtl CorvConfigTool; do
    render "$page"
    for s in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
        [ -n "$(section "$page" "$s")" ] || fail "$page(1) has no $s section"
    done
    for variable in CORV_DEVICE_ROOT XDG_RUNTIME_DIR CORV_USB_IDS XDClientName; do
        tagged "$page" ENVIRONMENT "$variable"
    done
    files=$(section "$page" FILES)
    for file in /usr/lib/udev/rules.d/70-corv-sensor.rules /etc/environment '<device root>/work'; do
        grep -qF "$file" <<<"$files" || fail "$page(1) FILES does not name $file"
    done
    head -n1 "$work/$page.txt" | grep -q "^$page(1) " || fail "$page(1) has a wrong title line"
    tail -n1 "$work/$page.txt" | grep -q "Corv $PKG_VERSION" || fail "$page(1) is not of version $PKG_VERSION"
done

# CorvCfgTool: the options of its usage text ("**  -h: ...") and its two
# exit codes.
"$BUILD/bin/CorvCfgTool" -h >"$work/usage"
mapfile -t options < <(sed -n 's/^\*\*  \(-[a-z]\): .*/\1/p' "$work/usage")
[ "${#options[@]}" -ge 5 ] || fail "could not read the options from the usage text"
for option in "${options[@]}"; do
    tagged CorvCfgTool OPTIONS "$option"
done
for code in 0 1; do
    tagged CorvCfgTool "EXIT STATUS" "$code"
done

# CorvCtl: every option and every command of --help, and its exit codes.
"$BUILD/bin/CorvCtl" --help >"$work/help"
mapfile -t ctl_options < <(awk '/^Options:$/ { on = 1; next } /^$/ { on = 0 } on { print $1 }' "$work/help")
mapfile -t commands < <(awk '/^Commands:$/ { on = 1; next } /^$/ { on = 0 } on { print $1 }' "$work/help")
[ "${#ctl_options[@]}" -ge 4 ] && [ "${#commands[@]}" -ge 7 ] || fail "could not read CorvCtl --help"
for option in "${ctl_options[@]}"; do
    tagged CorvCtl OPTIONS "$option"
done
for command in "${commands[@]}"; do
    tagged CorvCtl COMMANDS "$command"
done
# The flags that commands take ("ls [-R] [PATH]"): each on its command's
# entry line.
mapfile -t command_flags < <(awk '/^Commands:$/ { on = 1; next } /^$/ { on = 0 }
    on { for (i = 2; i <= NF && $i ~ /^\[?(-|[A-Z])/; i++) if ($i ~ /^\[-/) print $1, $i }' "$work/help")
[ "${#command_flags[@]}" -ge 1 ] || fail "could not read the commands' flags from CorvCtl --help"
for entry in "${command_flags[@]}"; do
    read -r command flag <<<"$entry"
    grep -E "^ {7}$command " <<<"$(section CorvCtl COMMANDS)" | grep -qF -- "$flag" ||
        fail "CorvCtl(1), COMMANDS: the entry of $command lacks $flag"
done
for code in 0 1 2 3 4; do
    tagged CorvCtl "EXIT STATUS" "$code"
done
# --help names the same exit codes.
for code in 0 1 2 3 4; do
    grep -Eq "^  $code  " "$work/help" || fail "CorvCtl --help does not explain exit code $code"
done

# CorvConfigTool: its one option.
tagged CorvConfigTool OPTIONS --screenshot
echo "manual pages complete: ${#options[@]} + ${#ctl_options[@]} options, ${#commands[@]} commands"

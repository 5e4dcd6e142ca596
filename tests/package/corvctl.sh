#!/usr/bin/env bash
# CorvCtl's own description of itself and the bash completion built on it:
# --version, the layout of --help that the manual page test and the
# completion read (a "Commands:" heading, then one indented line per
# command that starts with the command word), and what the completion
# offers at each position.
source "$(dirname "$0")/lib.sh"
need bash
ctl=$BUILD/bin/CorvCtl

for args in "--version" "--index 1 --version"; do
    # shellcheck disable=SC2086
    [ "$(run_tool "$work/out" "$ctl" $args)" = 0 ] || fail "CorvCtl $args did not exit with 0"
    expect_output "$work/out" "CorvCtl $PKG_VERSION"$'\n'
done

[ "$(run_tool "$work/help" "$ctl" --help)" = 0 ] || fail "CorvCtl --help did not exit with 0"
commands=$(awk '/^Commands:$/ { on = 1; next } on && /^$/ { exit } on' "$work/help")
[ -n "$commands" ] || fail "CorvCtl --help has no Commands: heading followed by commands"
grep -Ev '^  [a-z]+( |$)' <<<"$commands" && fail "lines above under Commands: do not start with a command word"
words=" $(awk '{ print $1 }' <<<"$commands" | tr '\n' ' ')"
for command in info list ls get put rm reset backup restore config wait; do
    [[ $words == *" $command "* ]] || fail "--help lists no $command command: $words"
done

# complete WORD...: what the completion offers for the last word (sorted,
# one per line), as bash would ask with the cursor at the end of the line.
complete_line() {
    (
        cd "$work/cwd"
        # shellcheck disable=SC1091
        # As in an interactive shell: no errexit, no nounset.
        set +eu +o pipefail
        source "$SOURCE/packaging/CorvCtl.bash-completion"
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        _CorvCtl CorvCtl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\n' "${COMPREPLY[@]}" | sort | grep -v '^$' || true
    )
}
expect_completion() {
    local want=$1 got
    shift
    got=$(complete_line "$@")
    [ "$got" = "$want" ] || fail "completing '$*': got [$(tr '\n' ' ' <<<"$got")], want [$(tr '\n' ' ' <<<"$want")]"
}

mkdir -p "$work/cwd/folder" "$work/cwd/other"
touch "$work/cwd/file.xml" "$work/cwd/folder/inner"
export PATH=$BUILD/bin:$PATH
all_commands=$(awk '{ print $1 }' <<<"$commands" | sort)
all_options=$(awk '/^Options:$/ { on = 1; next } on && /^$/ { exit } on { print $1 }' "$work/help" | sort)
lines() { printf '%s\n' "$@" | sort; }

expect_completion "$all_commands" CorvCtl ""
expect_completion "$all_commands" "$ctl" ""
expect_completion "$all_options" CorvCtl --
expect_completion "$(lines --index)" CorvCtl --in
expect_completion "$(lines get)" CorvCtl --index 1 g
expect_completion "$(lines reset restore rm)" CorvCtl --com 3 --baud 9600 --nx r
expect_completion "$(lines 2400 9600 19200 38400 57600 115200)" CorvCtl --baud ""
expect_completion "" CorvCtl --index ""
expect_completion "$(lines folder/inner)" CorvCtl --port folder/
# Sensor paths are the user's; local files and folders are completed.
expect_completion "" CorvCtl get ""
expect_completion "$(lines file.xml folder other)" CorvCtl get A:/config/FWIni.xml ""
expect_completion "$(lines file.xml folder other)" CorvCtl put ""
expect_completion "" CorvCtl put file.xml ""
expect_completion "$(lines folder other)" CorvCtl backup ""
expect_completion "" CorvCtl backup folder ""
expect_completion "$(lines --partial)" CorvCtl backup -
expect_completion "$(lines folder other)" CorvCtl backup --partial ""
expect_completion "$(lines -R)" CorvCtl ls -
expect_completion "" CorvCtl ls -R ""
expect_completion "$(lines --apply --force --reset --serial)" CorvCtl restore -
expect_completion "$(lines file.xml folder other)" CorvCtl restore --apply ""
expect_completion "" CorvCtl restore --serial ""
expect_completion "$(lines file.xml folder other)" CorvCtl restore --serial 1234 --force ""
expect_completion "" CorvCtl restore file.xml ""
expect_completion "" CorvCtl --json list ""
expect_completion "" CorvCtl info ""
expect_completion "" CorvCtl rm ""
expect_completion "$(lines set)" CorvCtl --serial-number 1234 config ""
expect_completion "$(lines baud= extractor= timeout= --dry-run)" CorvCtl config set ""
expect_completion "$(lines timeout=)" CorvCtl --all config set baud=9600 t
expect_completion "$(lines --wait)" CorvCtl reset --w
expect_completion "$(lines --timeout)" CorvCtl wait -
expect_completion "$(lines get)" CorvCtl --path=x g
echo "CorvCtl --version, --help and completion as expected"

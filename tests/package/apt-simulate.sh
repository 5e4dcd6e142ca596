#!/usr/bin/env bash
# apt resolves the package's dependencies. Only a simulation: the tests
# never install the package on this machine.
source "$(dirname "$0")/lib.sh"
need apt-get
deb=$(deb_file)
[ -f "$deb" ] || fail "no package $deb"
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt" 2>&1 || {
    cat "$work/apt" >&2
    fail "apt-get cannot resolve the package's dependencies"
}
grep -q "^Inst $PKG_NAME " "$work/apt" || {
    cat "$work/apt" >&2
    fail "apt-get would not install $PKG_NAME"
}
echo "dependencies resolve"

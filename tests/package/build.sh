#!/usr/bin/env bash
# The package as a user builds it: one command, one .deb in the build tree.
source "$(dirname "$0")/lib.sh"
need cmake dpkg-deb dpkg-shlibdeps

rm -f "$BUILD/${PKG_NAME}"_*.deb
cmake --build "$BUILD" --target package >"$work/log" 2>&1 || {
    cat "$work/log" >&2
    fail "cmake --build --target package failed"
}
mapfile -t debs < <(find "$BUILD" -maxdepth 1 -name '*.deb')
[ "${#debs[@]}" -eq 1 ] || fail "expected one .deb in $BUILD, found: ${debs[*]}"
[ "${debs[0]}" = "$(deb_file)" ] || fail "the package is ${debs[0]}, not $(deb_file)"
echo "built ${debs[0]}"

#!/usr/bin/env bash
# Debian's package checker: no error and no warning. Every tag it has is
# shown (informational and pedantic ones too) for the log.
source "$(dirname "$0")/lib.sh"
need lintian
deb=$(deb_file)
[ -f "$deb" ] || fail "no package $deb"
lintian --info --pedantic --display-experimental --fail-on error,warning "$deb" ||
    fail "lintian reports errors or warnings"
echo "lintian passed"

#!/usr/bin/env bash
# What the package holds: its control fields, exactly the files it must
# have (no usr/tmp, no emulator, no tests), and how Debian wants them made:
# stripped programs without RPATH that link only system libraries, gzip -9n
# manual pages and changelog, a machine-readable copyright, no conffiles.
source "$(dirname "$0")/lib.sh"
need dpkg-deb dpkg-parsechangelog readelf file gzip
deb=$(deb_file)
[ -f "$deb" ] || fail "no package $deb"

field() { dpkg-deb -f "$deb" "$1"; }

# Control fields.
[ "$(field Package)" = "$PKG_NAME" ] || fail "Package: $(field Package)"
[[ $PKG_NAME =~ ^[a-z0-9][a-z0-9+.-]+$ ]] || fail "package name $PKG_NAME is not lower case"
[ "$(field Version)" = "$PKG_VERSION" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Maintainer)" = "$PKG_MAINTAINER" ] || fail "Maintainer: $(field Maintainer)"
[[ $PKG_MAINTAINER =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer needs a name and an address"
[ -n "$(field Section)" ] && [ -n "$(field Priority)" ] || fail "Section and Priority must be set"
description=$(field Description)
synopsis=$(head -n1 <<<"$description")
extended=$(tail -n +2 <<<"$description")
[ -n "$synopsis" ] || fail "no synopsis"
[ "$(wc -l <<<"$extended")" -ge 3 ] || fail "no extended description"
grep -qiF "$synopsis" <<<"$extended" && fail "the extended description repeats the synopsis"
depends=$(field Depends)
for lib in libc6 libstdc++6 libtinyxml2.6.2v5 libzip4 libminizip1 libqt6widgets6; do
    [[ ", $depends," == *", $lib "* ]] || fail "Depends lacks $lib: $depends"
done
[[ ", $depends," == *", qt6-qpa-plugins,"* ]] || fail "Depends lacks the Qt platform plugins: $depends"
[[ $depends == *corv* ]] && fail "Depends names a package of the project: $depends"

# The control archive: no conffiles, no maintainer scripts.
mapfile -t control < <(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort)
[ "${control[*]}" = "control md5sums" ] || fail "control archive holds: ${control[*]}"

# The file list, exactly.
expected_files=(
    usr/bin/CorvCfgTool
    usr/bin/CorvConfigTool
    usr/bin/CorvCtl
    usr/lib/udev/rules.d/70-corv-sensor.rules
    usr/share/applications/CorvConfigTool.desktop
    usr/share/bash-completion/completions/CorvCtl
    "usr/share/doc/$PKG_NAME/changelog.gz"
    "usr/share/doc/$PKG_NAME/copyright"
    usr/share/man/man1/CorvCfgTool.1.gz
    usr/share/man/man1/CorvConfigTool.1.gz
    usr/share/man/man1/CorvCtl.1.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected_files+=("usr/share/icons/hicolor/${size}x${size}/apps/corvconfigtool.png")
done
dpkg-deb -c "$deb" >"$work/listing"
files=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/listing" | sort)
want=$(printf '%s\n' "${expected_files[@]}" | sort)
if [ "$files" != "$want" ]; then
    diff <(echo "$want") <(echo "$files") >&2 || true
    fail "the package's files differ from the list above (< missing, > not expected)"
fi
# Folders: exactly the parents of those files (so no usr/tmp, no etc).
dirs=$(awk '$1 ~ /^d/ { sub(/^\.\//, "", $6); sub(/\/$/, "", $6); if ($6 != "") print $6 }' "$work/listing" | sort)
want_dirs=$(for f in "${expected_files[@]}"; do
    d=$(dirname "$f")
    while [ "$d" != . ]; do
        echo "$d"
        d=$(dirname "$d")
    done
done | sort -u)
[ "$dirs" = "$want_dirs" ] || fail "unexpected folders: $(comm -13 <(echo "$want_dirs") <(echo "$dirs") | tr '\n' ' ')"
grep -q ' \./usr/tmp' "$work/listing" && fail "usr/tmp is in the package"
# Owners and modes.
awk '$2 != "root/root" { print "owner " $2 " of " $6; bad = 1 }
     $1 ~ /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 " of " $6; bad = 1 }
     $1 ~ /^-/ && $6 ~ /usr\/bin\// && $1 != "-rwxr-xr-x" { print "mode " $1 " of " $6; bad = 1 }
     $1 ~ /^-/ && $6 !~ /usr\/bin\// && $1 != "-rw-r--r--" { print "mode " $1 " of " $6; bad = 1 }
     END { exit bad }' "$work/listing" >&2 || fail "owners or modes above are wrong"

pkg=$(extract_package)

# Programs: stripped, no RPATH or RUNPATH, and every shared library they
# need is a file of an installed Debian package: the project's own
# libraries are linked in statically, nothing is loaded from the build tree.
for program in CorvCfgTool CorvConfigTool CorvCtl; do
    path=$pkg/usr/bin/$program
    file -b "$path" | grep -q ', stripped' || fail "$program is not stripped: $(file -b "$path")"
    # Here-strings, not pipes: grep -q may quit before readelf is done, and
    # readelf's SIGPIPE would then make a match look like none.
    grep -Eq '\((RPATH|RUNPATH)\)' <<<"$(readelf -d "$path")" && fail "$program has an RPATH"
    grep -q ' \.comment ' <<<"$(readelf -S "$path")" && fail "$program keeps its .comment section"
    needed=$(readelf -d "$path" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || fail "$program needs no shared library at all?"
    for lib in $needed; do
        resolved=$(ldd "$path" | awk -v lib="$lib" '$1 == lib { print $3 }')
        [ -n "$resolved" ] && [ "$resolved" != "not" ] || fail "$program: $lib is not found"
        [[ $resolved != "$BUILD"* && $resolved != "$SOURCE"* ]] || fail "$program loads $resolved"
        dpkg -S "$resolved" >/dev/null 2>&1 || dpkg -S "$(readlink -f "$resolved")" >/dev/null 2>&1 ||
            fail "$program needs $resolved, which no Debian package holds"
    done
done

# gzip -9n: no file name and no time in the header (flags byte without
# FNAME, MTIME zero), best compression (XFL 2).
for gz in "$pkg"/usr/share/man/man1/*.gz "$pkg/usr/share/doc/$PKG_NAME/changelog.gz"; do
    header=$(od -An -tx1 -N10 "$gz" | tr -d ' \n')
    [ "${header:6:2}" = 00 ] || fail "$gz has gzip flags ${header:6:2} (a stored name?)"
    [ "${header:8:8}" = 00000000 ] || fail "$gz carries a time stamp"
    [ "${header:16:2}" = 02 ] || fail "$gz is not compressed with -9"
done

# The changelog's newest entry is this version; the copyright file is the
# machine-readable form of LICENSE.
zcat "$pkg/usr/share/doc/$PKG_NAME/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$PKG_VERSION" ] ||
    fail "the changelog's version is not $PKG_VERSION"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = "$PKG_NAME" ] ||
    fail "the changelog names another package"
copyright=$pkg/usr/share/doc/$PKG_NAME/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file names no MIT (Expat) licence"
grep -qx 'Copyright: .* the Corv developers' "$copyright" || fail "the copyright file names no holder"
grep -qx 'Copyright (c) .* the Corv developers' "$SOURCE/LICENSE" || fail "LICENSE names no holder"
# The licence text in both, compared without layout.
licence_words() { tr -s ' \n.' '\n' | grep -v '^$'; }
diff <(sed -n '/^Permission is hereby/,$p' "$SOURCE/LICENSE" | licence_words) \
    <(sed -n '/^ Permission is hereby/,$p' "$copyright" | licence_words) >/dev/null ||
    fail "the copyright file's licence text is not LICENSE's"

# The udev rule: one line per identifier pair of the device table, every
# key on that line, values quoted, keys separated by commas.
rule=$pkg/usr/lib/udev/rules.d/70-corv-sensor.rules
pairs=$(grep -v '^#' "$rule" | grep -v '^$' | while IFS= read -r line; do
    [[ $line =~ ^SUBSYSTEM==\"usb\",\ ATTRS\{idVendor\}==\"([0-9a-f]{4})\",\ ATTRS\{idProduct\}==\"([0-9a-f]{4})\",\ TAG\+=\"uaccess\",\ GROUP=\"plugdev\",\ MODE=\"0660\"$ ]] ||
        fail "udev rule line not in the expected form: $line"
    echo "${BASH_REMATCH[1]}:${BASH_REMATCH[2]}"
done | sort)
[ "$pairs" = "$(printf '%s\n' 0525:3424 1fae:2064 1fae:212c)" ] || fail "udev rule pairs: $pairs"
echo "package contents as expected"

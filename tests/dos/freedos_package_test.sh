#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The FreeDOS package as FreeDOS's installers (FDINST, FDNPKG) read it: a zip
# of 8.3 names, its entries stored or deflated, the description in
# APPINFO\<package>.LSM (Begin3, a field to a line or a continued line,
# End, with the version and an ISO date), the program in BIN, the texts with
# CR LF in DOC\<package>\ and the source in SOURCE\<package>\. Then, on the
# FreeDOS floppy in QEMU, BIN\FILVANE.COM from the package, unpacked onto a
# floppy of its own as an installer lays it out, lists that floppy's
# APPINFO. Without QEMU or the floppy that run is skipped (status 77) once
# the rest has passed.
#   freedos_package_test.sh PACKAGE_ZIP BOOT_FLOPPY VERSION WORK_DIR
set -u
export TZ=UTC LC_ALL=C
package=$(realpath "$1") floppy=$2 version=$3 work=$4
source "$(dirname "$0")/../report_text.sh" "$(echo "$version" | cut -d. -f1,2)"
failed=0
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }

name=$(basename "$package")
[[ $name =~ ^[A-Za-z0-9_]{1,8}\.[Zz][Ii][Pp]$ ]] || fail "the package's name $name is no 8.3 name ending in .ZIP"
pkg=$(echo "${name%.*}" | tr a-z A-Z)
entries=$(unzip -Z1 "$package" | tr '\n' ' ')
expected="APPINFO/ APPINFO/$pkg.LSM BIN/ BIN/FILVANE.COM DOC/ DOC/$pkg/ DOC/$pkg/README.TXT DOC/$pkg/LICENSE.TXT"
expected="$expected DOC/$pkg/NEWS.TXT DOC/$pkg/NOTICES.TXT SOURCE/ SOURCE/$pkg/ SOURCE/$pkg/SOURCES.TGZ "
[ "$entries" = "$expected" ] || fail "the package holds: $entries"
for entry in $entries; do
  IFS=/ read -ra parts <<<"${entry%/}"
  for part in "${parts[@]}"; do
    [[ $part =~ ^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?$ ]] || fail "$entry: '$part' is no upper-case 8.3 name"
  done
done
methods=$(unzip -Zv "$package" | sed -n 's/^ *compression method: *//p' | sort -u | tr '\n' ',')
[[ $methods =~ ^((none \(stored\)|deflated),)+$ ]] || fail "the package's entries are compressed by: $methods"

rm -rf "$work"
mkdir -p "$work/tree"
unzip -q "$package" -d "$work/tree" || fail "the package does not unpack"
lsm=$work/tree/APPINFO/$pkg.LSM
if [ -f "$lsm" ]; then
  [ "$(grep -c $'\r$' "$lsm")" = "$(wc -l <"$lsm")" ] || fail "$pkg.LSM has lines without CR LF"
  tr -d '\r' <"$lsm" >"$work/lsm"
  [ "$(head -1 "$work/lsm")" = Begin3 ] || fail "$pkg.LSM does not begin with Begin3"
  [ "$(tail -1 "$work/lsm")" = End ] || fail "$pkg.LSM does not end with End"
  sed '1d;$d' "$work/lsm" | grep -vE '^[A-Z][A-Za-z-]*: +[^ ]|^[ ]+[^ ]' | sed 's/^/  not a field: /' | grep . && fail "$pkg.LSM has lines that are no field"
  field() { sed -n "s/^$1: *//p" "$work/lsm"; }
  [ "$(field Version)" = "$version" ] || fail "$pkg.LSM: Version '$(field Version)', not $version"
  [[ $(field Entered-date) =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || fail "$pkg.LSM: Entered-date '$(field Entered-date)' is no ISO date"
  for required in Title Description Author Copying-policy; do
    [ -n "$(field $required)" ] || fail "$pkg.LSM has no $required"
  done
fi
for text in README LICENSE NEWS NOTICES; do
  file=$work/tree/DOC/$pkg/$text.TXT
  [ -s "$file" ] && [ "$(grep -c $'\r$' "$file")" = "$(wc -l <"$file")" ] || fail "DOC/$pkg/$text.TXT is empty or has lines without CR LF"
done
gzip -t "$work/tree/SOURCE/$pkg/SOURCES.TGZ" 2>/dev/null && tar -tzf "$work/tree/SOURCE/$pkg/SOURCES.TGZ" | grep -q '/CMakeLists.txt$' ||
  fail "SOURCE/$pkg/SOURCES.TGZ is no source tarball"
if [ "$failed" -gt 0 ]; then
  echo "$failed checks of the package failed"
  exit 1
fi
echo "ok: the package's layout and $pkg.LSM"

# ---- BIN\FILVANE.COM from the package, on FreeDOS ----
if ! command -v qemu-system-i386 >/dev/null || ! command -v mformat >/dev/null; then
  echo "skipped: qemu-system-i386 or mtools is not installed (apt-get install qemu-system-x86 mtools)"
  exit 77
fi
if [ ! -f "$floppy" ]; then
  echo "skipped: no FreeDOS boot floppy at $floppy"
  exit 77
fi
cp "$floppy" "$work/A.IMG" && chmod u+w "$work/A.IMG"
# The data floppy holds the package as an installer lays it out.
mformat -C -f 1440 -v "$pkg" -i "$work/B.IMG" ::
for dir in APPINFO BIN DOC SOURCE; do mcopy -s -m -i "$work/B.IMG" "$work/tree/$dir" "::$dir"; done
printf '@ECHO OFF\r\nB:\\BIN\\FILVANE.COM B:\\APPINFO\\*.* > A:\\PKG.OUT\r\nif errorlevel 1 echo FAILED> A:\\PKG.ST\r\nif not errorlevel 1 echo 0> A:\\PKG.ST\r\necho END OF BOOT> COM1\r\n' \
  >"$work/AUTOEXEC.BAT"
mcopy -o -i "$work/A.IMG" "$work/AUTOEXEC.BAT" ::AUTOEXEC.BAT
timeout -k 5 120 qemu-system-i386 -display none -m 16 -no-reboot -boot a \
  -drive if=floppy,index=0,format=raw,file="$work/A.IMG" -drive if=floppy,index=1,format=raw,file="$work/B.IMG" \
  -serial file:"$work/com1.txt" -monitor none >"$work/qemu.log" 2>&1 &
qemu=$!
for _ in $(seq 1000); do
  grep -qa 'END OF BOOT' "$work/com1.txt" 2>/dev/null && break
  kill -0 "$qemu" 2>/dev/null || break
  sleep 0.1
done
kill "$qemu" 2>/dev/null
wait "$qemu" 2>/dev/null
grep -qa 'END OF BOOT' "$work/com1.txt" 2>/dev/null || fail "FreeDOS did not end its batch (COM1: $(tail -c 200 "$work/com1.txt" 2>/dev/null))"
mcopy -n -i "$work/A.IMG" ::PKG.OUT "$work/PKG.OUT" 2>/dev/null
mcopy -n -i "$work/A.IMG" ::PKG.ST "$work/PKG.ST" 2>/dev/null
size=$(stat -c %s "$lsm")
line=$(printf '  %-12s   %8s    ' "$pkg.LSM" "$size")
if [ "$(tr -d '\r' <"$work/PKG.ST" 2>/dev/null)" = 0 ] && grep -qxF "$banner"$'\r' "$work/PKG.OUT" &&
    grep -qF "$line" "$work/PKG.OUT" && grep -qF "$total_words" "$work/PKG.OUT"; then
  echo "ok: the package's BIN\\FILVANE.COM lists its APPINFO on FreeDOS"
else
  fail "the package's BIN\\FILVANE.COM on FreeDOS (status $(cat "$work/PKG.ST" 2>/dev/null)):"
  cat -A "$work/PKG.OUT" 2>/dev/null | head -20
fi
[ "$failed" = 0 ]

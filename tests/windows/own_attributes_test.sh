#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The file's own attributes as wine keeps them, seen by both hosts: in a
# folder on the build's file system where `attrib` under wine set hidden,
# system and read-only (wine writes user.DOSATTRIB on the files it hid or
# made system files, and clears the write bits of those it made read-only),
# the report of the POSIX filvane is that of filvane.exe for the same folder,
# its line ends aside. The folder carries user.DOSATTRIB itself, as Samba
# gives one to every folder of a share: the POSIX host reads the attribute
# of entries only where their folder has one.
#   own_attributes_test.sh FILVANE_EXE POSIX_FILVANE WORK_DIR
# Skips (77) where the POSIX program has not been built, or the file system
# keeps no user attributes.
set -u
exe=$(realpath "$1")
posix=$2
work=$3
if [ ! -x "$posix" ]; then
  echo "SKIPPED: the POSIX program '$posix' is not built (build it into build/ first)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8 TZ=UTC
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

w=$work/w
mkdir -p "$w/HDIR" "$w/SDIR" "$w/DIR"
for name in PLAIN.TXT HID.TXT SYS.TXT RO.TXT HIDSYS.TXT HIDRO.TXT ALL.TXT .dot; do
  printf 'content of %s\n' "$name" >"$w/$name"
done
if ! setfattr -n user.DOSATTRIB -v '"0x10"' "$w" 2>/dev/null; then
  echo "SKIPPED: the file system of '$work' keeps no user attributes"
  exit 77
fi
if ! wineboot -i </dev/null >/dev/null 2>&1; then
  echo "wineboot failed: wine does not run here"
  exit 1
fi
wineserver -w
ln -s "$w" "$WINEPREFIX/dosdevices/w:"
trap 'wineserver -k 2>/dev/null' EXIT
# One attribute a call, as a user sets them one after another.
wine cmd /c 'attrib +h W:\HID.TXT & attrib +s W:\SYS.TXT & attrib +r W:\RO.TXT & attrib +h W:\HIDSYS.TXT & attrib +s W:\HIDSYS.TXT & attrib +h W:\HIDRO.TXT & attrib +r W:\HIDRO.TXT & attrib +h W:\ALL.TXT & attrib +s W:\ALL.TXT & attrib +r W:\ALL.TXT & attrib +h W:\HDIR & attrib +s W:\SDIR' </dev/null >/dev/null 2>&1
touch -d '1995-05-05 05:05:05 UTC' "$w"/* "$w"/.dot "$w"

status=0
# Wine lists no . and .. at a drive's root: the folder is listed from its parent's drive.
ln -s "$work" "$WINEPREFIX/dosdevices/v:"
wine "$exe" 'V:\w\*' </dev/null 2>"$work/exe.err" | tr -d '\r' | sort >"$work/exe.out"
"$posix" "$w/*" 2>"$work/posix.err" | sort >"$work/posix.out"
if ! grep -q 'HIDSYS.TXT .* File  *N   Y   Y   Y$' "$work/exe.out" || ! grep -q 'RO.TXT .* Y   N   N   Y$' "$work/exe.out"; then
  echo "FAILED: attrib under wine did not set the attributes, or filvane.exe does not show them:"
  cat "$work/exe.out"
  status=1
fi
if ! cmp -s "$work/exe.out" "$work/posix.out" || [ -s "$work/exe.err" ] || [ -s "$work/posix.err" ]; then
  echo "FAILED: the POSIX report is not filvane.exe's:"
  diff "$work/exe.out" "$work/posix.out"
  cat "$work/exe.err" "$work/posix.err"
  status=1
fi
[ "$status" -ne 0 ] || echo "passed: the POSIX report is filvane.exe's, $(grep -c ' File \| Directory ' "$work/posix.out") entries"
exit "$status"

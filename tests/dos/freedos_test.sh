#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# filvane.com on a real DOS kernel: FreeDOS (its kernel and its shell,
# FreeCOM) booted in QEMU from the boot floppy beside the project
# (../shared/freedos), its copy as A: with the programs and the batch file as
# AUTOEXEC.BAT, and a data floppy as B:. Several commands to a boot; each
# report, status and line on handle 2 comes back in files on A:, read with
# mtools once QEMU has ended. And what only a real drive shows, driven
# through QEMU's monitor: the data floppy taken out before a listing and the
# critical error answered Fail, Abort, Retry (the disk put back) and Ignore;
# a directory whose cluster is marked bad, answered Fail and Ignore; Ctrl-C
# pressed (with BREAK ON and OFF), and the floppy taken out, during a listing
# on the console; a report written to a write-protected floppy, its questions
# answered Fail, Abort and Ignore. After most of those GUARD.COM checks the
# memory and the vectors. There handle 2 goes to COM1, a pair of pipes here,
# which carries the shell's question "(A)bort, (I)gnore, (R)etry, (F)ail?"
# out and the answer in. Exits 77 (skipped) when QEMU or the floppy is not
# there.
#   freedos_test.sh FILVANE_COM LAUNCH_COM GUARD_COM WORK_DIR BOOT_FLOPPY VERSION
# VERSION is the one that the banner shows.
set -u
export TZ=UTC
com=$(realpath "$1")
launch=$(realpath "$2")
guard=$(realpath "$3")
work=$4
floppy=$5
version=$6
if ! command -v qemu-system-i386 >/dev/null; then
  echo "skipped: qemu-system-i386 is not installed (apt-get install qemu-system-x86)"
  exit 77
fi
if [ ! -f "$floppy" ]; then
  echo "skipped: no FreeDOS boot floppy at $floppy"
  exit 77
fi
if ! (cd "$(dirname "$floppy")" && sha256sum --quiet -c SHA256SUMS); then
  echo "FAILED: $floppy is not the floppy its SHA256SUMS names"
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
source "$(dirname "$0")/fixtures.sh"
source "$(dirname "$0")/batch_runs.sh" "$version"
worked_example_image "$work/worked.img" "$work/worked" || exit 1


# ---- One boot ----
# boot NAME DATA_IMAGE [DRIVE_OPTIONS]: FreeDOS in QEMU with $work/NAME/A.IMG
# (the floppy, the programs and $work/NAME.BAT as AUTOEXEC.BAT) as A: and
# DATA_IMAGE as B:. COM1's output collects in $work/NAME/com1.txt; `key`
# sends it a byte, `monitor` a command to QEMU's monitor.
boot() {
  dir=$work/$1
  mkdir -p "$dir"
  cp "$floppy" "$dir/A.IMG" && chmod u+w "$dir/A.IMG"
  mcopy -o -i "$dir/A.IMG" "$com" ::FILVANE.COM
  mcopy -o -i "$dir/A.IMG" "$launch" ::LAUNCH.COM
  mcopy -o -i "$dir/A.IMG" "$guard" ::GUARD.COM
  { printf '@ECHO OFF\r\n'; cat "$work/$1.BAT"; printf 'echo END OF BOOT> COM1\r\n'; } >"$dir/AUTOEXEC.BAT"
  mcopy -o -i "$dir/A.IMG" "$dir/AUTOEXEC.BAT" ::AUTOEXEC.BAT
  mkfifo "$dir/monitor" "$dir/com1.in" "$dir/com1.out"
  cat "$dir/com1.out" >"$dir/com1.txt" &
  timeout -k 5 120 qemu-system-i386 -display none -m 16 -no-reboot -boot a \
    -drive if=floppy,index=0,format=raw,file="$dir/A.IMG" \
    -drive if=floppy,index=1,format=raw,file="$2"${3:+,$3} \
    -chardev pipe,id=com1,path="$dir/com1" -serial chardev:com1 \
    -monitor stdio <"$dir/monitor" >"$dir/monitor.log" 2>&1 &
  qemu=$!
  exec 7>"$dir/monitor" 8>"$dir/com1.in"
}
monitor() { printf '%s\n' "$1" >&7; }
# screen [FIRST ROWS]: the text screen as it stands, ROWS rows of 80 from row
# FIRST (all 25 when not given), read through the monitor from the memory of
# the text mode (B800:0000, characters and attributes in pairs), controls as
# blanks.
screen() {
  local first=${1:-0} words=$((${2:-25} * 80)) before i
  rows() { sed 's/\x1b\[[0-9]*[A-Z]//g' "$dir/monitor.log" | tr '\r' '\n' | grep -a '^00000000000b8'; }
  before=$(rows | wc -l)
  monitor "xp /${words}hx 0xb8000+$((first * 160))"
  for i in $(seq 50); do [ "$(rows | wc -l)" -ge $((before + words / 8)) ] && break; sleep 0.1; done
  rows | tail -$((words / 8)) | while read -r _ words; do
    for word in $words; do printf "\\x$(printf %02x $(((word & 0x7F) < 32 ? 32 : word & 0x7F)))"; done
  done | fold -w 80
}
# console_asks: whether the console waits at the shell's question, the
# cursor (the BIOS's, 0040:0050, column and row) just after "(F)ail? ".
console_asks() {
  local before i cursor
  cursor() { sed 's/\x1b\[[0-9]*[A-Z]//g' "$dir/monitor.log" | tr '\r' '\n' | grep -a '^0000000000000450:'; }
  before=$(cursor | wc -l)
  monitor 'xp /1hx 0x450'
  for i in $(seq 20); do [ "$(cursor | wc -l)" -gt "$before" ] && break; sleep 0.1; done
  cursor=$(cursor | tail -1 | awk '{print $2}')
  [ -n "$cursor" ] || return 1
  local row
  row=$(screen $((cursor >> 8)) 1)
  row=${row:0:$((cursor & 0xFF))}
  [[ $row == *'(F)ail? ' ]]
}
key() { printf '%s' "$1" >&8; }
# answer_until TEXT KEY: each question that COM1 carries past the first
# $prompts answered KEY, until COM1 carries TEXT; false after 60 s.
answer_until() {
  local i
  for i in $(seq 600); do
    grep -qF -- "$1" "$dir/com1.txt" && return 0
    if [ "$(grep -aoF '(F)ail?' "$dir/com1.txt" | wc -l)" -gt "$prompts" ]; then
      prompts=$((prompts + 1))
      key "$2"
    fi
    sleep 0.1
  done
  return 1
}
# wait_for TEXT [COUNT]: until COM1 has carried TEXT COUNT times (1); false after 30 s.
wait_for() {
  local i
  for i in $(seq 300); do
    [ "$(grep -aoF -- "$1" "$dir/com1.txt" 2>/dev/null | wc -l)" -ge "${2:-1}" ] && return 0
    kill -0 "$qemu" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# end_boot: once the batch has ended, QEMU is ended; false when it did not end.
end_boot() {
  local ended=0
  wait_for 'END OF BOOT' && ended=1
  kill "$qemu" 2>/dev/null
  wait "$qemu" 2>/dev/null
  exec 7>&- 8>&-
  [ $ended = 1 ] || echo "$(basename "$dir"): the batch did not end; COM1 carried: $(cat -A "$dir/com1.txt" | tail -5)"
}
# fetch NAME FILE...: FILEs of A: into $work/NAME.
fetch() {
  local name=$1 file
  shift
  for file in "$@"; do mcopy -n -i "$work/$name/A.IMG" "::$file" "$work/$name/$file" 2>/dev/null; done
}

# check BOOT NAME STATUS EXPECTED_REPORT_FILE [ERROR_LINE]: the status, the
# report and handle 2 (A:\NAME.OUT and A:\NAME.ERR), which holds the line or nothing.
check() {
  local at=$work/$1
  fetch "$1" "$2.ST" "$2.OUT" "$2.ERR"
  verdict "$2" "$(batch_run_problems "$at/$2.ST" "$at/$2.OUT" "$at/$2.ERR" "$3" "$4" "${5:-}")"
}
needed_hex=$(program_paragraphs_hex "$com")
short_hex=$(printf '%04X' $((0x$needed_hex - 1)))
check_guard() {  # BOOT NAME [PARAGRAPHS]: A:\NAME.GRD holds GUARD.COM's line that all is as it was
  fetch "$1" "$2.GRD"
  verdict "$2: the memory and the vectors are as they were" "$(printf '%s\r\n' "$(guard_line "${3:-$needed_hex}")" |
    cmp -s - "$work/$1/$2.GRD" || printf 'GUARD.COM wrote: %s' "$(cat -A "$work/$1/$2.GRD" 2>&1)")"
}

# ---- The worked example on B:, the cases that DOSBox runs too ----
cases=(
  'FULL|B:\*.*'
  'TOOLS|B:\TOOLS\*.*'
  'QUOTED|"B:\TOOLS\*.*" "an extra argument"'
  'NOARG|'
  'EMPTY|""'
  'NOMATCH|B:\*.XYZ'
  'NOPATH|B:\NOWHERE\*.*'
  'SEMI|B:\*.*;X'
  'PIPE|"B:\*.*|"'
)
{
  for entry in "${cases[@]}"; do
    case_lines A "${entry%%|*}" "${entry#*|}"
  done
  printf 'LAUNCH.COM A:\\GUARDED.ERR GUARD.COM A:\\GUARDED.GRD %s FILVANE.COM > A:\\GUARDED.OUT B:\\*.*\r\n' "$needed_hex"
  status_lines A GUARDED
  # A paragraph too few: the stack's last one is missing.
  printf 'LAUNCH.COM A:\\LOWMEM.ERR GUARD.COM A:\\LOWMEM.GRD %s FILVANE.COM > A:\\LOWMEM.OUT B:\\*.*\r\n' "$short_hex"
  status_lines A LOWMEM
} >"$work/worked.BAT"
boot worked "$work/worked.img"
end_boot

# The FreeDOS kernel lists the label of a floppy first, as DOSBox-X does.
worked_example_lines label | report_lines 1315861 >"$work/full.expected"
worked_example_tools_lines | report_lines 8 >"$work/tools.expected"
syntax_message >"$work/syntax.expected"
: >"$work/nothing.expected"
check worked FULL 0 "$work/full.expected"
check worked TOOLS 0 "$work/tools.expected"
check worked QUOTED 0 "$work/tools.expected"
for name in NOARG EMPTY NOMATCH; do check worked "$name" 1 "$work/syntax.expected"; done
check worked NOPATH 1 "$work/syntax.expected" "filvane: the file specification 'B:\\NOWHERE\\*.*' could not be searched: path not found"
# Where DOSBox refuses them with "path not found", the FreeDOS kernel, as
# DOSBox-X's DOS does for the first, ends the name at ';' and '|' and lists the root.
check worked SEMI 0 "$work/full.expected"
check worked PIPE 0 "$work/full.expected"
check worked GUARDED 0 "$work/full.expected"
check_guard worked GUARDED
check worked LOWMEM 255 "$work/nothing.expected" "filvane: not enough memory"
check_guard worked LOWMEM "$short_hex"

# ---- Long names, in entries of attribute 0Fh (4Fh, CFh), which the FreeDOS kernel passes over ----
long_names_image "$work/long.img" "$work/long" || exit 1
for entry in 'LONGROOT|B:\*.*' 'LONGSUB|B:\ALONGD~1\*.*'; do
  case_lines A "${entry%%|*}" "${entry#*|}"
done >"$work/long.BAT"
boot long "$work/long.img"
end_boot
# As in DOSBox-X, byte for byte.
long_names_root_lines | report_lines 3 >"$work/long_root.expected"
long_names_sub_lines | report_lines 5 >"$work/long_sub.expected"
check long LONGROOT 0 "$work/long_root.expected"
check long LONGSUB 0 "$work/long_sub.expected"

# (Not the directory whose chain of clusters loops, which DOSBox and DOSBox-X
# list: the FreeDOS kernel takes some 40 s to give its 5,008 entries, where
# the two take a second.)

# ---- A nearly full disk: the report written to it ----
nearly_full_image "$work/nearly_full.img" "$work/nearly_full" || exit 1
{
  printf 'LAUNCH.COM A:\\DISKFULL.ERR FILVANE.COM > B:\\OUT.TXT B:\\*.*\r\n'
  status_lines A DISKFULL
} >"$work/nearly_full.BAT"
boot nearly_full "$work/nearly_full.img"
end_boot
for i in $(seq -w 1 20); do
  printf '  F%s.DAT               1    08:00 am   06/0%d/95   File         N   N   N   Y\n' "$i" $(((10#$i - 1) % 9 + 1))
done | report_lines 0 | head -c 1024 >"$work/nearly_full.expected"
mcopy -n -i "$work/nearly_full.img" ::OUT.TXT "$work/nearly_full/DISKFULL.OUT"
check nearly_full DISKFULL 2 "$work/nearly_full.expected" "filvane: the report could not be written: disk full"

# ---- The data floppy taken out: the critical error, answered ----
# Each case waits at PAUSE for the disk to be taken out; the shell's
# question, on handle 2 (COM1), is answered through COM1, the disk put back
# before Retry. The program takes Abort as Fail, so that the search that
# met the error tells it; on DOS's own Abort the program would end where it
# stood, with status 0 and no line.
# Retry comes last: once the kernel has read the disk put back, it takes
# the next one out unseen and answers from its buffers.
drive_cases=(
  'CEFAIL|f'
  'CEABORT|a'
  'CEIGNORE|i a'
  'CERETRY|r'
)
for entry in "${drive_cases[@]}"; do
  name=${entry%%|*}
  printf 'echo CASE %s> COM1\r\npause > NUL\r\n' "$name"
  printf 'LAUNCH.COM COM1 GUARD.COM A:\\%s.GRD %s FILVANE.COM > A:\\%s.OUT B:\\*.*\r\n' "$name" "$needed_hex" "$name"
  status_lines A "$name"
  printf 'echo DONE %s> COM1\r\n' "$name"
done >"$work/drive.BAT"
cp "$work/worked.img" "$work/drive.img"
boot drive "$work/drive.img"
prompts=0
for entry in "${drive_cases[@]}"; do
  name=${entry%%|*}
  wait_for "CASE $name" || break
  monitor 'eject -f floppy1'
  monitor 'sendkey ret'
  for answer in ${entry#*|}; do
    prompts=$((prompts + 1))
    wait_for '(F)ail?' $prompts || break
    [ "$answer" != r ] || monitor "change floppy1 \"$work/drive.img\" raw"
    key "$answer"
  done
  wait_for "DONE $name" || break
  monitor "change floppy1 \"$work/drive.img\" raw"
done
end_boot
# What COM1 carried for case NAME, between its markers, into $work/BOOT/NAME.COM1 (BOOT: drive).
transcript() {
  sed -n "/^CASE $1\r\$/,/^\r\{0,1\}DONE $1\r\$/p" "$work/${2:-drive}/com1.txt" | sed '1d;$d' >"$work/${2:-drive}/$1.COM1"
}
question=$'Error reading from drive B: DOS area: general failure\n\r(A)bort, (I)gnore, (R)etry, (F)ail? \n\r'
refused=$'filvane: the file specification \'B:\\*.*\' could not be searched: general failure\r'
# check_drive NAME STATUS EXPECTED_REPORT_FILE COM1 [BOOT]: the status, the
# report, and what handle 2 carried, the shell's questions with it, in the
# boot BOOT (drive).
check_drive() {
  local at=$work/${5:-drive}
  fetch "${5:-drive}" "$1.ST" "$1.OUT"
  transcript "$1" "${5:-drive}"
  verdict "$1" "$(run_problems "$(batch_status "$at/$1.ST")" "$2" "$at/$1.OUT" "$3" \
    "$at/$1.COM1" "$4"$'\n' 'handle 2')"
  check_guard "${5:-drive}" "$1"
}
# Fail, and Abort taken as Fail: the critical error's own reason, where the
# FreeDOS kernel answers "path not found", as for a missing directory.
check_drive CEFAIL 1 "$work/syntax.expected" "$question$refused"
check_drive CEABORT 1 "$work/syntax.expected" "$question$refused"
check_drive CERETRY 0 "$work/full.expected" "${question%$'\n\r'}"
# After Ignore the FreeDOS kernel meets the missing disk again and asks
# again; answered Abort, taken as Fail, its search answers "no more files",
# which the note of the failed critical error tells apart from nothing matched.
# The error answered Ignore is told last, and the status is 2.
ignored_read=$'filvane: a read error was ignored: the report may be incomplete or wrong\r'
check_drive CEIGNORE 2 "$work/syntax.expected" "$question$question$refused"$'\n'"$ignored_read"

# ---- A directory whose first cluster's FAT entry is marked bad ----
# The kernel lists the 16 entries of the first cluster and meets the mark:
# answered Fail, the directory is told as not read to its end; answered
# Ignore, the kernel ends the search as if the directory had ended there,
# a whole listing but for the line on the Ignore. Either way, status 2.
bad_cluster_image "$work/bad.img" "$work/bad_cluster" || exit 1
bad_cases=('BADFAIL|f' 'BADIGN|i')
for entry in "${bad_cases[@]}"; do
  name=${entry%%|*}
  printf 'echo CASE %s> COM1\r\n' "$name"
  printf 'LAUNCH.COM COM1 GUARD.COM A:\\%s.GRD %s FILVANE.COM > A:\\%s.OUT B:\\BAD\\*.*\r\n' "$name" "$needed_hex" "$name"
  status_lines A "$name"
  printf 'echo DONE %s> COM1\r\n' "$name"
done >"$work/bad.BAT"
boot bad "$work/bad.img"
prompts=0
for entry in "${bad_cases[@]}"; do
  wait_for "CASE ${entry%%|*}" && answer_until "DONE ${entry%%|*}" "${entry#*|}" || break
done
end_boot
bad_cluster_lines | report_lines 0 >"$work/bad.expected"
bad_question=$'Error reading from drive B: DOS area: sector not found\n\r(A)bort, (I)gnore, (R)etry, (F)ail? \n\r'
check_drive BADFAIL 2 "$work/bad.expected" \
  "$bad_question"$'filvane: the directory \'B:\\BAD\' could not be read to its end: sector not found\r' bad
check_drive BADIGN 2 "$work/bad.expected" "$bad_question$ignored_read" bad

# ---- During a listing on the console: Ctrl-C, and the disk taken out ----
# 1,500 entries, 94 sectors of directory, take the FreeDOS kernel some 5 s
# to list on the console. Once the screen's last rows show the first
# thousand, Ctrl-C is pressed (QEMU's sendkey), or the disk is taken out,
# and the kernel meets it at its next sector of the directory, where Fail is
# answered. Either way the listing stops with its line on handle 2 (COM1)
# and status 2, and the guard and the vectors are as they were; after
# Ctrl-C no total follows, after the disk the table closes with the total
# of what was listed, as for any directory not read to its end. Taken out so, the FreeDOS kernel answers the search "no more files",
# which without the note of the failed critical error ended the listing as
# a whole one, with its total and status 0. Ctrl-C once more, with BREAK OFF.
mkdir -p "$work/many/BIG"
for i in $(seq -f '%04g' 1 1500); do : >"$work/many/BIG/F$i.DAT"; done
touch -d '1995-06-01 08:00:00 UTC' "$work/many/BIG"/*
mformat -C -f 1440 -i "$work/many.img" :: && mmd -i "$work/many.img" ::BIG && mcopy -m -i "$work/many.img" "$work/many/BIG"/* ::BIG/
for name in CTRLC CEAFTER CTRLCOFF IGNAFTER; do
  printf 'echo CASE %s> COM1\r\npause > NUL\r\n' "$name"
  [ "$name" != CTRLCOFF ] || printf 'BREAK OFF\r\n'
  printf 'LAUNCH.COM COM1 GUARD.COM A:\\%s.GRD %s FILVANE.COM B:\\BIG\\*.*\r\n' "$name" "$needed_hex"
  status_lines A "$name"
  printf 'echo DONE %s> COM1\r\n' "$name"
done >"$work/console.BAT"
boot console "$work/many.img"
# console_case NAME ACTION...: the monitor's commands once the listing is under way.
console_case() {
  local name=$1 i
  shift
  wait_for "CASE $name" || return 1
  monitor 'sendkey ret'
  for i in $(seq 60); do
    if screen 22 2 | grep -q 'F0[0-9]*\.DAT'; then
      for action in "$@"; do monitor "$action"; done
      return 0
    fi
  done
  return 1
}
console_started=
console_case CTRLC 'sendkey ctrl-c' && console_started=CTRLC
wait_for 'DONE CTRLC' && screen >"$work/console/CTRLC.SCREEN"
console_case CEAFTER 'eject -f floppy1' && console_started="$console_started CEAFTER" && wait_for '(F)ail?' && key f
wait_for 'DONE CEAFTER' && screen >"$work/console/CEAFTER.SCREEN"
monitor "change floppy1 \"$work/many.img\" raw"
console_case CTRLCOFF 'sendkey ctrl-c' && console_started="$console_started CTRLCOFF"
wait_for 'DONE CTRLCOFF' && screen >"$work/console/CTRLCOFF.SCREEN"
# Taken out once more, each question answered Ignore, as often as DOS asks.
prompts=$(grep -aoF '(F)ail?' "$work/console/com1.txt" | wc -l)
console_case IGNAFTER 'eject -f floppy1' && console_started="$console_started IGNAFTER" && answer_until 'DONE IGNAFTER' i
wait_for 'DONE IGNAFTER' && screen >"$work/console/IGNAFTER.SCREEN"
end_boot
# check_console NAME TOTALS HANDLE_2: the status, the screen, with TOTALS
# (0 or 1) lines of the total, and what handle 2 carried.
check_console() {
  local problem=
  [[ " $console_started " == *" $1 "* ]] || problem="the listing did not start"
  fetch console "$1.ST"
  [ "$(grep -c 'Total Bytes' "$work/console/$1.SCREEN" 2>/dev/null)" = "$2" ] ||
    problem="$problem; the screen shows $(grep -c 'Total Bytes' "$work/console/$1.SCREEN" 2>/dev/null) totals, not $2"
  grep -qE 'F[0-9]{4}\.DAT.*A:\\>' "$work/console/$1.SCREEN" 2>/dev/null &&
    problem="$problem; the prompt runs on from the cut line"
  [ "$(batch_status "$work/console/$1.ST")" = 2 ] ||
    problem="$problem; status '$(batch_status "$work/console/$1.ST")', not 2"
  sed -n "/^CASE $1\r\$/,/^\r\{0,1\}DONE $1\r\$/p" "$work/console/com1.txt" | sed '1d;$d' >"$work/console/$1.COM1"
  printf '%s\n' "$3" | cmp -s - "$work/console/$1.COM1" ||
    problem="$problem; handle 2 carried '$(cat -A "$work/console/$1.COM1")', not '$(printf '%s\n' "$3" | cat -A)'"
  verdict "$1" "${problem#; }"
  check_guard console "$1"
}
check_console CTRLC 0 $'filvane: the report could not be written: interrupted by Ctrl-C\r'
check_console CTRLCOFF 0 $'filvane: the report could not be written: interrupted by Ctrl-C\r'
# DOS shows "^C" and CR LF where it sees the key, in the report's piece in
# hand or in a search, and calls the search or the write again once the
# program's handler has returned: the write, made to write nothing, does not
# show its piece again, nor lines after the key. So the rows after the "^C"
# hold nothing but the batch's prompt (a key seen just after a line's CR
# puts the "^C" over that line's start). With BREAK OFF the FreeDOS kernel
# sees the key only as it writes to the console, always inside a write.
for name in CTRLC CTRLCOFF; do
  problem=
  if ! grep -qF '^C' "$work/console/$name.SCREEN" 2>/dev/null; then
    problem="the screen shows no ^C"
  else
    rows_after=$(awk 'seen; /\^C/ { seen = 1 }' "$work/console/$name.SCREEN" | tr -d '\n')
    [[ $rows_after =~ ^[[:blank:]]*(A:\\\>)?[[:blank:]]*$ ]] ||
      problem="the rows after DOS's ^C show '$(echo $rows_after)'"
  fi
  verdict "$name: nothing of the report past DOS's ^C" "$problem"
done
check_console CEAFTER 1 "$question"$'filvane: the directory \'B:\\BIG\' could not be read to its end: general failure\r'
# After Ignore the FreeDOS kernel gives what its buffers hold (entries made
# of other sectors, of the memory's text), or nothing more, as it takes it:
# the list may end with a total, as a whole one, or a line on the directory;
# whatever it shows, the last line on handle 2 tells the Ignore, and the
# status is 2.
fetch console IGNAFTER.ST
sed -n "/^CASE IGNAFTER\r\$/,/^\r\{0,1\}DONE IGNAFTER\r\$/p" "$work/console/com1.txt" | sed '1d;$d' >"$work/console/IGNAFTER.COM1"
problem=
[[ " $console_started " == *" IGNAFTER "* ]] || problem="the listing did not start"
[ "$(batch_status "$work/console/IGNAFTER.ST")" = 2 ] ||
  problem="$problem; status '$(batch_status "$work/console/IGNAFTER.ST")', not 2"
grep -qF '(F)ail?' "$work/console/IGNAFTER.COM1" || problem="$problem; DOS asked nothing"
[ "$(tail -1 "$work/console/IGNAFTER.COM1" | tr -d '\r')" = "${ignored_read%$'\r'}" ] ||
  problem="$problem; handle 2 ended with '$(tail -1 "$work/console/IGNAFTER.COM1" | cat -A)'"
verdict "IGNAFTER" "${problem#; }"
check_guard console IGNAFTER

# ---- A report written to a write-protected floppy ----
# B: is the worked example's floppy, read-only to QEMU, with OLD.TXT on it.
# The shell opens OLD.TXT to append the report (`>>`), which writes nothing;
# the FreeDOS kernel keeps the report in its buffers, each write answered as
# done, and meets the write protection only as it writes them out. The
# program has them written out before it ends (function 68h), so that the
# refusal, each question answered Fail, is its own to tell: its line and
# status 2, where it ended with status 0, the report lost. The shell meets
# it again as it closes the file, on the console, where Fail is pressed too.
# (`>` does not get as far: the shell cannot make the file and does not run
# the program.)
cp "$work/worked.img" "$work/protected.img"
printf 'old\r\n' >"$work/OLD.TXT"
mcopy -i "$work/protected.img" "$work/OLD.TXT" ::OLD.TXT
{
  printf 'echo CASE PROTECT> COM1\r\n'
  printf 'LAUNCH.COM COM1 GUARD.COM A:\\PROTECT.GRD %s FILVANE.COM >> B:\\OLD.TXT B:\\TOOLS\\*.*\r\n' "$needed_hex"
  status_lines A PROTECT
} >"$work/protected.BAT"
boot protected "$work/protected.img" readonly=on
prompts=0
for i in $(seq 100); do
  grep -qF 'END OF BOOT' "$work/protected/com1.txt" && break
  if [ "$(grep -aoF '(F)ail?' "$work/protected/com1.txt" | wc -l)" -gt $prompts ]; then
    prompts=$((prompts + 1))
    key f
  elif [ $((i % 5)) = 0 ] && console_asks; then
    monitor 'sendkey f'
  fi
  sleep 0.2
done
end_boot
fetch protected PROTECT.ST
problem=
[ "$(batch_status "$work/protected/PROTECT.ST")" = 2 ] ||
  problem="status '$(batch_status "$work/protected/PROTECT.ST")', not 2"
[ "$prompts" -gt 0 ] || problem="$problem; DOS asked nothing on handle 2"
grep -a '^.\{0,1\}filvane' "$work/protected/com1.txt" | tr -d '\r' >"$work/protected/PROTECT.LINES"
printf 'filvane: the report could not be written: write-protected disk\n' | cmp -s - "$work/protected/PROTECT.LINES" ||
  problem="$problem; handle 2 carried '$(cat -A "$work/protected/PROTECT.LINES")'"
mcopy -n -i "$work/protected.img" ::OLD.TXT "$work/protected/OLD.TXT"
cmp -s "$work/OLD.TXT" "$work/protected/OLD.TXT" || problem="$problem; OLD.TXT changed on a read-only disk"
verdict "a report written to a write-protected floppy" "${problem#; }"
check_guard protected PROTECT

# The same run by the shell itself, every question answered Abort. DOS
# closes the program's files as it ends, once it has put the shell's
# handler back, and meets the refusal there again: Abort at that question
# ended the program with status 0, whatever it had told. The program closes
# the file itself while its own handler, which takes Abort as Fail, is in
# place; the shell's question as it closes its own handle of the file comes
# once the status is set. Handle 2 is the console, read off the screen.
{
  printf 'FILVANE.COM >> B:\\OLD.TXT B:\\TOOLS\\*.*\r\n'
  status_lines A ABORTED
} >"$work/aborted.BAT"
boot aborted "$work/protected.img" readonly=on
answers=0
for i in $(seq 300); do
  grep -qF 'END OF BOOT' "$work/aborted/com1.txt" && break
  if [ $((i % 5)) = 0 ] && console_asks; then
    answers=$((answers + 1))
    monitor 'sendkey a'
  fi
  sleep 0.2
done
screen >"$work/aborted/ABORTED.SCREEN"
end_boot
fetch aborted ABORTED.ST
problem=
[ "$(batch_status "$work/aborted/ABORTED.ST")" = 2 ] ||
  problem="status '$(batch_status "$work/aborted/ABORTED.ST")', not 2"
[ "$answers" -gt 0 ] || problem="$problem; DOS asked nothing"
grep -qF 'filvane: the report could not be written: write-protected disk' "$work/aborted/ABORTED.SCREEN" ||
  problem="$problem; the screen shows no line of the program's: $(grep -v '^ *$' "$work/aborted/ABORTED.SCREEN" | tail -3)"
mcopy -n -i "$work/protected.img" ::OLD.TXT "$work/aborted/OLD.TXT"
cmp -s "$work/OLD.TXT" "$work/aborted/OLD.TXT" || problem="$problem; OLD.TXT changed on a read-only disk"
verdict "a report written to a write-protected floppy, every question answered Abort" "${problem#; }"

# And every question answered Ignore: DOS drops what it could not write,
# and the report is lost; the line tells the Ignore, and the status is 2.
{
  printf 'echo CASE IGNWRITE> COM1\r\n'
  printf 'LAUNCH.COM COM1 GUARD.COM A:\\IGNWRITE.GRD %s FILVANE.COM >> B:\\OLD.TXT B:\\TOOLS\\*.*\r\n' "$needed_hex"
  status_lines A IGNWRITE
} >"$work/ignored.BAT"
boot ignored "$work/protected.img" readonly=on
prompts=0
for i in $(seq 300); do
  grep -qF 'END OF BOOT' "$work/ignored/com1.txt" && break
  if [ "$(grep -aoF '(F)ail?' "$work/ignored/com1.txt" | wc -l)" -gt $prompts ]; then
    prompts=$((prompts + 1))
    key i
  elif [ $((i % 5)) = 0 ] && console_asks; then
    monitor 'sendkey i'
  fi
  sleep 0.2
done
end_boot
fetch ignored IGNWRITE.ST
problem=
[ "$(batch_status "$work/ignored/IGNWRITE.ST")" = 2 ] ||
  problem="status '$(batch_status "$work/ignored/IGNWRITE.ST")', not 2"
[ "$prompts" -gt 0 ] || problem="$problem; DOS asked nothing on handle 2"
grep -a '^.\{0,1\}filvane' "$work/ignored/com1.txt" | tr -d '\r' >"$work/ignored/IGNWRITE.LINES"
printf 'filvane: a write error was ignored: the report may be incomplete or wrong\n' |
  cmp -s - "$work/ignored/IGNWRITE.LINES" || problem="$problem; handle 2 carried '$(cat -A "$work/ignored/IGNWRITE.LINES")'"
verdict "a report written to a write-protected floppy, every question answered Ignore" "${problem#; }"
check_guard ignored IGNWRITE

checks_total

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# filvane.com in DOSBox, headless, as a user runs it: on FAT floppy images
# built here with mtools (A:, B: with 1,024 bytes free, E: with long names,
# F: and G: with a directory that loops, H: with a root that holds more
# entries than its clusters) and folders mounted with a label (D:) and as a
# CD-ROM (I:); each report byte for byte, CR LF included, each line on handle 2
# (through LAUNCH.COM) and each exit status; with too little
# memory and with just enough (LOADFIX); in a block of just its size with a
# guard after it (GUARD.COM), which must be as it was; and dta_check.com,
# which checks the search binding's handling of the disk transfer address.
# What the console shows, both streams, is read off the text screen by
# screen_dump.com.
#   dosbox_test.sh FILVANE_COM DTA_CHECK_COM LAUNCH_COM WORK_DIR SCREEN_DUMP_COM GUARD_COM VERSION
# VERSION is the one that the banner shows.
set -u
export TZ=UTC  # mcopy -m and DOSBox take times as local
com=$(realpath "$1")
dta=$(realpath "$2")
launch=$(realpath "$3")
work=$4
screen_dump=$(realpath "$5")
guard=$(realpath "$6")
version=$7
rm -rf "$work"
mkdir -p "$work/c" "$work/d"
work=$(cd "$work" && pwd)
source "$(dirname "$0")/fixtures.sh"
source "$(dirname "$0")/batch_runs.sh" "$version"

a=$work/a.img
worked_example_image "$a" "$work/files" || exit 1
full=$work/full.img
nearly_full_image "$full" "$work/full" || exit 1

# ---- D: a folder mounted with a label ----
truncate -s 10 "$work/d/FILE.TXT"; at '1992-06-02 12:30:00' "$work/d/FILE.TXT"

# ---- The runs: MEM in one DOSBox session, then every case in one more ----
cp "$com" "$work/c/FILVANE.COM"
cp "$dta" "$work/c/DTACHECK.COM"
cp "$launch" "$work/c/LAUNCH.COM"
cp "$screen_dump" "$work/c/SCREEN.COM"
cp "$guard" "$work/c/GUARD.COM"
# NAME|ARGUMENTS; the report into C:\NAME.OUT, handle 2 into C:\NAME.ERR.
cases=(
  'FULL|A:\*.*'
  'TOOLS|A:\TOOLS\*.*'
  'QUOTED|"A:\TOOLS\*.*" "an extra argument"'
  'LABEL|D:\*.*'
  'NOARG|'
  'EMPTY|""'
  'NOMATCH|A:\*.XYZ'
  'NOPATH|A:\NOWHERE\*.*'
  'SEMI|A:\*.*;X'
  'PIPE|"A:\*.*|"'
)

# ---- E: long names, which a later DOS or mtools keeps in entries of attribute 0Fh ----
long_names_image "$work/long.img" "$work/long" || exit 1
cases+=(
  'LONGROOT|E:\*.*'
  'LONGSUB|E:\ALONGD~1\*.*'
)

# The memory the program needs, PSP included, and LAUNCH.COM's own, from the
# link; and what DOSBox has free, from its MEM.
needed=$(($(link_symbol "$com" __program_paragraphs) * 16))
needed_hex=$(program_paragraphs_hex "$com")
launcher=$(($(link_symbol "$launch" __program_paragraphs) * 16))
# Too little: a block that holds the image but ends inside the BSS, where
# zeroing it would run over the next memory control block; and one that
# holds the BSS but not the whole stack.
too_little=$(( ($(link_symbol "$com" __bss_start) + $(link_symbol "$com" __bss_end)) / 2 ))
no_stack=$(( ($(link_symbol "$com" __bss_end) + $(link_symbol "$com" __stack_top)) / 2 ))
cat >"$work/dosbox.conf" <<'CONF'
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems=false
umb=true
[ipx]
ipx=false
CONF
run_dosbox() {  # the batch file C:\RUN.BAT, with A:, B:, C:, D: and E: mounted
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 30 dosbox -conf "$work/dosbox.conf" \
    -c "mount c \"$work/c\"" -c "mount d \"$work/d\" -label FILVTEST" \
    -c "imgmount a \"$a\" -t floppy" -c "imgmount b \"$full\" -t floppy" \
    -c "imgmount e \"$work/long.img\" -t floppy" \
    -c "c:" -c "call RUN.BAT" -c exit >>"$work/dosbox.log" 2>&1
}
# DOSBox's first LOADFIX leaves 1 KiB more free after it: MEM is asked after one.
loadfix_once='LOADFIX -1\r\nLOADFIX -f\r\n'
printf "${loadfix_once}"'mem > C:\\MEM.TXT\r\n' >"$work/c/RUN.BAT"
run_dosbox
free_kb=$(sed -n 's/^ *\([0-9]*\) Kb free conventional memory.*/\1/p' "$work/c/MEM.TXT")
# LOADFIX takes whole KiB: leave filvane.com just what it needs and up to a
# KiB more, or about too_little bytes.
enough_kb=$(((${free_kb:-0} * 1024 - launcher - needed) / 1024))
low_kb=$(((${free_kb:-0} * 1024 - launcher - too_little + 512) / 1024))
no_stack_kb=$(((${free_kb:-0} * 1024 - launcher - no_stack + 512) / 1024))
{
  for entry in "${cases[@]}"; do
    case_lines C "${entry%%|*}" "${entry#*|}"
  done
  # DOSBox gives a short count, "disk full", on a full image.
  printf 'LAUNCH.COM C:\\DISKFULL.ERR FILVANE.COM > B:\\OUT.TXT B:\\*.*\r\n'
  status_lines C DISKFULL
  printf "${loadfix_once}"'mem > C:\\MEMBEFOR.TXT\r\nLOADFIX -%d\r\n' "$low_kb"
  case_lines C LOWMEM 'A:\*.*'
  printf 'LOADFIX -f\r\nmem > C:\\MEMAFTER.TXT\r\nLOADFIX -%d\r\n' "$no_stack_kb"
  case_lines C NOSTACK 'A:\*.*'
  printf 'LOADFIX -f\r\nLOADFIX -%d\r\n' "$enough_kb"
  case_lines C ENOUGH 'A:\*.*'
  printf 'LOADFIX -f\r\n'
  # A block of just the program's size, and the guard after it, from GUARD.COM.
  printf 'LAUNCH.COM C:\\GUARDED.ERR GUARD.COM C:\\GUARD.TXT %s FILVANE.COM > C:\\GUARDED.OUT A:\\*.*\r\n' "$needed_hex"
  status_lines C GUARDED
  printf 'DTACHECK.COM > C:\\DTA.OUT\r\n'
  # DOSBox makes a redirection's file even when the IF is false: the last line that runs writes it.
  printf 'if errorlevel 1 echo 1> C:\\DTA.ST\r\nif not errorlevel 1 echo 0> C:\\DTA.ST\r\n'
  printf 'CALL SCREEN.BAT\r\n'
} >"$work/c/RUN.BAT"
# On a cleared screen each time: the error line after the syntax message, with
# both streams on the console, with the report redirected and with handle 2
# redirected; and a name with an escape sequence, which DOSBox's console would
# carry out.
{
  printf '@ECHO OFF\r\n'
  printf 'CLS\r\nFILVANE.COM A:\\NOWHERE\\*.*\r\nSCREEN.COM > C:\\BOTH.SCR\r\n'
  printf 'CLS\r\nFILVANE.COM > C:\\REDIR.OUT A:\\NOWHERE\\*.*\r\nSCREEN.COM > C:\\REDIR.SCR\r\n'
  printf 'CLS\r\nLAUNCH.COM C:\\CONSOLE.ERR FILVANE.COM A:\\NOWHERE\\*.*\r\n'
  status_lines C CONSOLE
  printf 'SCREEN.COM > C:\\CONSOLE.SCR\r\n'
  printf 'CLS\r\nFILVANE.COM > C:\\ESCAPE.OUT A:\\NO\x1b[2JWHERE\\*.*\r\nSCREEN.COM > C:\\ESCAPE.SCR\r\n'
} >"$work/c/SCREEN.BAT"
# DOSBox dates the root of a mounted folder by the folder ("."), and ".." by
# the folder it is in: both fixed, now that nothing more is made in them.
at '1994-03-05 06:07:00' "$work/d"
at '1995-04-06 19:08:00' "$work"
run_dosbox

# ---- F: and G: a directory whose chain of clusters loops, in a DOSBox of its own ----
# DOSBox carries what it read of a looped directory into its later writes to
# another image (the nearly full one took the 2.88 MB floppy's FAT).
looped_directory_image "$work/loop.img" "$work/loop" 160 || exit 1
looped_directory_image "$work/loop2880.img" "$work/loop2880" 2880 || exit 1
# H: a root that holds more entries than the drive's clusters, named three
# ways, the last from H: itself.
crowded_root_image "$work/crowded.img" "$work/crowded" || exit 1
root_cases=('CROWDED|H:\*.*' 'CROWDUP|H:\SUB\..\*.*' 'CROWDREL|*.*')
# I: a folder mounted as a CD-ROM, which DOSBox reports as remote, with the
# geometry of 100 clusters of 512 bytes (1,600 entries) and 1,700 files in SUB.
many_files_folder "$work/remote" 1700
{
  for entry in 'LOOP|F:\LOOP\*.*' 'LOOPFAT|G:\LOOP\*.*' "${root_cases[@]:0:2}" 'REMOTE|I:\SUB\*.*'; do
    case_lines C "${entry%%|*}" "${entry#*|}"
  done
  printf 'H:\r\nC:\\LAUNCH.COM C:\\CROWDREL.ERR C:\\FILVANE.COM > C:\\CROWDREL.OUT *.*\r\n'
  status_lines C CROWDREL
  printf 'C:\r\n'
} >"$work/c/LOOP.BAT"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 30 dosbox -conf "$work/dosbox.conf" \
  -c "mount c \"$work/c\"" -c "imgmount f \"$work/loop.img\" -t floppy" -c "imgmount g \"$work/loop2880.img\" -t floppy" \
  -c "imgmount h \"$work/crowded.img\" -t floppy" -c "mount i \"$work/remote\" -t cdrom -size 512,1,100,10" \
  -c "c:" -c "call LOOP.BAT" -c exit >>"$work/dosbox.log" 2>&1

# ---- The checks ----
# expect_report TOTAL (the entry lines on standard input) and expect_syntax:
# the text that $work/expected holds for the checks after it.
expect_report() { report_lines "$1" >"$work/expected"; }
expect_syntax() { syntax_message >"$work/expected"; }
# check NAME STATUS [ERROR_LINE]: the status, the report (C:\NAME.OUT unless
# $out names another file) and handle 2, which holds the line or nothing.
check() {
  verdict "$1" "$(batch_run_problems "$work/c/$1.ST" "${out:-$work/c/$1.OUT}" "$work/c/$1.ERR" "$2" "$work/expected" "${3:-}")"
}

worked_example_lines | expect_report 1315861
check FULL 0
# The same with just enough memory, and in a block of just its size, the memory after it untouched.
check ENOUGH 0
check GUARDED 0
verdict "the memory past the block is as it was" "$(printf '%s\r\n' "$(guard_line "$needed_hex")" | cmp -s - "$work/c/GUARD.TXT" ||
  printf 'GUARD.COM wrote: %s' "$(cat -A "$work/c/GUARD.TXT" 2>&1)")"
worked_example_tools_lines | expect_report 8
check TOOLS 0
check QUOTED 0
expect_syntax
# DOSBox answers "file not found" for an empty name: nothing matched, no line.
for name in NOARG EMPTY NOMATCH; do check "$name" 1; done
# DOS's "path not found" does not say which part it refused.
check NOPATH 1 "filvane: the file specification 'A:\\NOWHERE\\*.*' could not be searched: path not found"
check SEMI 1 "filvane: the file specification 'A:\\*.*;X' could not be searched: path not found"
check PIPE 1 "filvane: the file specification 'A:\\*.*|' could not be searched: path not found"

# Too little memory: the line, nothing on handle 1, and DOS's memory as it was.
: >"$work/expected"
check LOWMEM 255 "filvane: not enough memory"
check NOSTACK 255 "filvane: not enough memory"
verdict "the memory is as it was" "$(cmp -s "$work/c/MEMBEFOR.TXT" "$work/c/MEMAFTER.TXT" ||
  printf 'before:\n%s\nafter:\n%s' "$(cat "$work/c/MEMBEFOR.TXT")" "$(cat "$work/c/MEMAFTER.TXT" 2>&1)")"
verdict "the memory left" "$([ "$enough_kb" -gt 0 ] || echo "MEM gave no free memory")"

# A full disk: the first 1,024 bytes of the report reach it, then the line.
for i in $(seq -w 1 20); do
  printf '  F%s.DAT               1    08:00 am   06/0%d/95   File         N   N   N   Y\n' "$i" $(((10#$i - 1) % 9 + 1))
done | expect_report 0
head -c 1024 "$work/expected" >"$work/expected.head" && mv "$work/expected.head" "$work/expected"
mcopy -n -i "$full" ::OUT.TXT "$work/DISKFULL.OUT"
out=$work/DISKFULL.OUT check DISKFULL 2 "filvane: the report could not be written: disk full"

# The label of a mounted folder comes first; DOSBox gives folders 4096
# bytes, which count as 0.
expect_report 10 <<'LINES'
  FILVTEST              0    00:00 am   00/00/80   Label        N   N   N   N
  .                     0    06:07 am   03/05/94   Directory    N   N   N   N
  ..                    0    07:08 pm   04/06/95   Directory    N   N   N   N
  FILE.TXT             10    00:30 pm   06/02/92   File         N   N   N   Y
LINES
check LABEL 0

# ---- Long names, and sizes in the entries of a directory and a label ----
# DOSBox gives no entry of attribute 0Fh (nor 4Fh, CFh), nor an image's label: as DOSBox-X
# lists them, without the label; the directories' sizes count as 0.
expect_report 3 <<'LINES'
  LONGFI~1.TXT          3    10:11 am   08/09/96   File         N   N   N   Y
  ALONGD~1              0    00:13 pm   10/11/98   Directory    N   N   N   N
LINES
check LONGROOT 0
expect_report 5 <<'LINES'
  .                     0    00:13 pm   10/11/98   Directory    N   N   N   N
  ..                    0    00:13 pm   10/11/98   Directory    N   N   N   N
  ANOTHE~1.TXT          5    11:12 am   09/10/97   File         N   N   N   Y
LINES
check LONGSUB 0

# ---- A directory whose chain of clusters loops ----
# DOS never says "no more files": the search ends once it has given more
# entries than the drive's clusters hold (313 of 512 bytes on the 160 KiB
# floppy: 5,008), or than a FAT directory holds (65,536; 2,863 clusters of
# 1,024 bytes on the 2.88 MB floppy hold 91,616).
looped="could not be read to its end: more entries than the directory can hold"
looped_directory_lines 5008 46 | expect_report 0
check LOOP 2 "filvane: the directory 'F:\LOOP' $looped"
looped_directory_lines 65536 94 | expect_report 0
check LOOPFAT 2 "filvane: the directory 'G:\LOOP' $looped"
# A FAT12 root lies outside the clusters: its 1,601 entries pass the 1,488
# that the drive's 93 clusters hold, and are listed whole, however the
# file specification names it.
crowded_root_lines | expect_report 0
for entry in "${root_cases[@]}"; do check "${entry%%|*}" 0; done
# A remote drive's geometry is not that of its directories: all 1,702 entries.
many_files_lines 1700 | expect_report 0
check REMOTE 0

dta_problem=
[ "$(batch_status "$work/c/DTA.ST")" = 0 ] || dta_problem="status not 0"
grep -q FAIL "$work/c/DTA.OUT" 2>/dev/null && dta_problem="$dta_problem; $(tr -d '\r' <"$work/c/DTA.OUT")"
[ "$(grep -c '^ok' "$work/c/DTA.OUT" 2>/dev/null)" = 5 ] || dta_problem="$dta_problem; $(cat "$work/c/DTA.OUT" 2>/dev/null)"
verdict "the transfer address is kept" "$dta_problem"

# The console: rows of the screen, without their CR.
screen_rows() { tr -d '\r' <"$work/c/$1" 2>/dev/null; }
both=$(screen_rows BOTH.SCR | head -4)
# The syntax message as the screen shows it: its rows without their trailing blanks.
screen_syntax=$(syntax_message | sed 's/ *\r$//')
expected_both=$(printf '%s\nfilvane: ' "$screen_syntax")
verdict "on the console the error line starts a line of its own" \
  "$([ "${both:0:${#expected_both}}" = "$expected_both" ] || printf 'the screen showed:\n%s' "$(screen_rows BOTH.SCR)")"
redirected=$(screen_rows REDIR.SCR | head -1)
verdict "with the report redirected the error line starts the screen" \
  "$([ "${redirected:0:9}" = "filvane: " ] || printf 'the screen showed:\n%s' "$(screen_rows REDIR.SCR)")"
# The report on the console and handle 2 in a file: the file holds the line
# alone, without the line end that starts a line of its own on the console.
head -4 "$work/c/CONSOLE.SCR" >"$work/CONSOLE.SHOWN" 2>/dev/null
printf '%s\r\n\r\n' "${screen_syntax//$'\n'/$'\r\n'}" >"$work/expected"
out=$work/CONSOLE.SHOWN check CONSOLE 1 "filvane: the file specification 'A:\\NOWHERE\\*.*' could not be searched: path not found"
verdict "an escape sequence in a name is shown, not carried out" \
  "$(screen_rows ESCAPE.SCR | grep -qF 'NO?[2JWHERE' || printf 'the screen showed:\n%s' "$(screen_rows ESCAPE.SCR)")"

checks_total

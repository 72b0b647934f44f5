#!/usr/bin/env bash
# filvane.com in DOSBox, headless, as a user runs it: on a FAT floppy image
# built here with mtools (A:) and a folder mounted with a label (D:); each
# report byte for byte, CR LF included, and each exit status; the report
# against DOSBox's own DIR; and dta_check.com, which checks the search
# binding's handling of the disk transfer address. (A full disk cannot be
# had in DOSBox: it takes every byte written, on images and folders alike.)
# What the console shows, both streams, is read off the text screen by
# screen_dump.com.
#   dosbox_test.sh FILVANE_COM DTA_CHECK_COM WORK_DIR SCREEN_DUMP_COM
set -u
export TZ=UTC  # mcopy -m and DOSBox take times as local
com=$(realpath "$1")
dta=$(realpath "$2")
work=$3
screen_dump=$(realpath "$4")
rm -rf "$work"
mkdir -p "$work/c" "$work/d" "$work/files/TOOLS"
work=$(cd "$work" && pwd)

# ---- A: the kinds of entries of the worked example ----
f=$work/files
at() { touch -d "$1 UTC" "$2"; }
truncate -s 47845 "$f/LETTER.TXT"; at '1992-05-20 09:41:06' "$f/LETTER.TXT"
truncate -s 33430 "$f/HIDDEN.SYS"; at '1991-04-09 05:00:00' "$f/HIDDEN.SYS"
truncate -s 12 "$f/NEWYEAR.TXT"; at '2000-01-01 00:05:00' "$f/NEWYEAR.TXT"
truncate -s 1234567 "$f/BIG.DAT"; at '1992-11-30 23:59:58' "$f/BIG.DAT"
truncate -s 3 "$f/FIRST.TXT"; at '1980-01-01 00:00:00' "$f/FIRST.TXT"
truncate -s 4 "$f/LAST.TXT"; at '2107-12-31 23:59:58' "$f/LAST.TXT"
truncate -s 8 "$f/TOOLS/INNER.DAT"; at '1994-02-03 04:05:06' "$f/TOOLS/INNER.DAT"
at '1992-03-14 13:45:22' "$f/TOOLS"
a=$work/a.img
mformat -C -f 1440 -v WORKDISK -i "$a" ::
for name in LETTER.TXT HIDDEN.SYS NEWYEAR.TXT BIG.DAT FIRST.TXT LAST.TXT; do mcopy -m -i "$a" "$f/$name" "::$name"; done
mcopy -s -m -i "$a" "$f/TOOLS" ::TOOLS
mattrib -i "$a" +r +h +s +a ::HIDDEN.SYS
mattrib -i "$a" -a ::NEWYEAR.TXT

# ---- D: a folder mounted with a label ----
truncate -s 10 "$work/d/FILE.TXT"; at '1992-06-02 12:30:00' "$work/d/FILE.TXT"

# ---- The runs, one batch file in one DOSBox session ----
cp "$com" "$work/c/FILVANE.COM"
cp "$dta" "$work/c/DTACHECK.COM"
cp "$screen_dump" "$work/c/SCREEN.COM"
cases=(
  'FULL|A:\*.*'
  'TOOLS|A:\TOOLS\*.*'
  'QUOTED|"A:\TOOLS\*.*" "an extra argument"'
  'LABEL|D:\*.*'
  'NOARG|'
  'EMPTY|""'
  'NOMATCH|A:\*.XYZ'
  'NOPATH|A:\NOWHERE\*.*'
)
# DOS makes its file names upper case.
{
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    arguments=${entry#*|}
    # The redirection before the arguments: an odd number of quotes before "> FILE" would swallow it.
    printf 'FILVANE.COM > C:\\%s.OUT %s\r\n' "$name" "$arguments"
    printf 'if errorlevel 2 echo 2> C:\\%s.ST\r\nif errorlevel 2 goto %s_done\r\n' "$name" "$name"
    printf 'if errorlevel 1 echo 1> C:\\%s.ST\r\nif errorlevel 1 goto %s_done\r\n' "$name" "$name"
    printf 'echo 0> C:\\%s.ST\r\n:%s_done\r\n' "$name" "$name"
  done
  printf 'DIR A:\\ > C:\\DIR.OUT\r\n'
  printf 'DTACHECK.COM > C:\\DTA.OUT\r\n'
  # DOSBox makes a redirection's file even when the IF is false: the last line that runs writes it.
  printf 'if errorlevel 1 echo 1> C:\\DTA.ST\r\nif not errorlevel 1 echo 0> C:\\DTA.ST\r\n'
  printf 'CALL SCREEN.BAT\r\n'
} >"$work/c/RUN.BAT"
# On a cleared screen each time: the error line after the syntax message, with
# both streams on the console and with the report redirected; and a name with
# an escape sequence, which DOSBox's console would carry out.
{
  printf '@ECHO OFF\r\n'
  printf 'CLS\r\nFILVANE.COM A:\\NOWHERE\\*.*\r\nSCREEN.COM > C:\\BOTH.SCR\r\n'
  printf 'CLS\r\nFILVANE.COM > C:\\REDIR.OUT A:\\NOWHERE\\*.*\r\nSCREEN.COM > C:\\REDIR.SCR\r\n'
  printf 'CLS\r\nFILVANE.COM > C:\\ESCAPE.OUT A:\\NO\x1b[2JWHERE\\*.*\r\nSCREEN.COM > C:\\ESCAPE.SCR\r\n'
} >"$work/c/SCREEN.BAT"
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
xms=false
ems=false
umb=false
[ipx]
ipx=false
CONF
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 30 dosbox -conf "$work/dosbox.conf" \
  -c "mount c $work/c" -c "mount d $work/d -label FILVTEST" \
  -c "imgmount a $a -t floppy" \
  -c "c:" -c "call RUN.BAT" -c exit >"$work/dosbox.log" 2>&1

# ---- The checks ----
passed=0
failed=0
verdict() {  # NAME PROBLEM
  if [ -z "$2" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: $2"
  fi
}
crlf() { sed 's/$/\r/'; }
report() {  # the entry lines on standard input, the total as argument, into $work/expected
  {
    printf '  Filvane 1.0 - directory lister\r\n\r\n\r\n'
    printf '  FILE               SIZE      TIME       DATE     KIND        RDO HID SYS ARC\r\n'
    printf '  ----------------------------------------------------------------------------\r\n'
    crlf
    printf '  ----------------------------------------------------------------------------\r\n'
    printf '  Total Bytes This File/Directory(s)   %8s\r\n\r\n' "$1"
  } >"$work/expected"
}
syntax() {
  printf '  SYNTAX: FILVANE <wildfilespec>\r\n  SYNTAX: FILVANE <singlefile>  \r\n  Filvane 1.0 - directory lister' >"$work/expected"
}
check() {  # NAME STATUS
  local problem=
  local status
  status=$(tr -d ' \r\n' <"$work/c/$1.ST" 2>/dev/null)
  [ "$status" = "$2" ] || problem="status '$status', not $2"
  cmp -s "$work/c/$1.OUT" "$work/expected" ||
    problem="$problem; the report differs:$(diff "$work/expected" "$work/c/$1.OUT" 2>&1 | cat -A | head -20)"
  verdict "$1" "$problem"
}

report 1315861 <<'LINES'
  LETTER.TXT        47845    09:41 am   05/20/92   File         N   N   N   Y
  HIDDEN.SYS        33430    05:00 am   04/09/91   File         Y   Y   Y   Y
  NEWYEAR.TXT          12    00:05 am   01/01/100   File         N   N   N   N
  BIG.DAT         1234567    11:59 pm   11/30/92   File         N   N   N   Y
  FIRST.TXT             3    00:00 am   01/01/80   File         N   N   N   Y
  LAST.TXT              4    11:59 pm   12/31/207   File         N   N   N   Y
  TOOLS                 0    01:45 pm   03/14/92   Directory    N   N   N   N
LINES
check FULL 0
report 8 <<'LINES'
  .                     0    01:45 pm   03/14/92   Directory    N   N   N   N
  ..                    0    01:45 pm   03/14/92   Directory    N   N   N   N
  INNER.DAT             8    04:05 am   02/03/94   File         N   N   N   Y
LINES
check TOOLS 0
check QUOTED 0
syntax
for name in NOARG EMPTY NOMATCH NOPATH; do check "$name" 1; done

# The label of a mounted folder comes first; DOSBox gives folders 4096 bytes.
report 8202 <<'LINES'
  FILVTEST              0    00:00 am   00/00/80   Label        N   N   N   N
  .                  4096    @DIRTIME@   Directory    N   N   N   N
  ..                 4096    @DIRTIME@   Directory    N   N   N   N
  FILE.TXT             10    00:30 pm   06/02/92   File         N   N   N   Y
LINES
# The folder's own time is the moment it was made: taken from the report.
dir_time=$(sed -n 's/^  \.  *4096    \(.\{8\}   [0-9/]*\)   Directory.*/\1/p' "$work/c/LABEL.OUT" | head -1)
sed -i "s|@DIRTIME@|$dir_time|" "$work/expected"
check LABEL 0

# DIR shows the same names, sizes and dates.
dir_rows=$(tr -d '\r' <"$work/c/DIR.OUT" | awk '
  $1 ~ /^[A-Z0-9]/ && ($2 ~ /^[A-Z0-9]+$/ || $2 == "<DIR>") && NF >= 4 {
    if ($2 == "<DIR>") { name = $1; size = 0; date = $3 } else if ($3 == "<DIR>") { name = $1 "." $2; size = 0; date = $4 }
    else { name = $1 "." $2; size = $3; date = $4 }
    gsub(",", "", size); split(date, d, "-"); printf "%s %s %s/%s/%s\n", name, size, d[2], d[1], substr(d[3], 3)
  }' | sort)
report_rows=$(tr -d '\r' <"$work/c/FULL.OUT" | awk 'NR > 5 && $NF ~ /^[YN]$/ {
    date = $5; split(date, d, "/"); year = d[3] + 1900
    printf "%s %s %s/%s/%s\n", $1, $2, d[1], d[2], substr(year, 3)
  }' | sort)
verdict "DIR agrees" "$([ -n "$dir_rows" ] && [ "$dir_rows" = "$report_rows" ] || printf 'DIR:\n%s\nfilvane:\n%s' "$dir_rows" "$report_rows")"

dta_problem=
[ "$(tr -d ' \r\n' <"$work/c/DTA.ST" 2>/dev/null)" = 0 ] || dta_problem="status not 0"
grep -q FAIL "$work/c/DTA.OUT" 2>/dev/null && dta_problem="$dta_problem; $(tr -d '\r' <"$work/c/DTA.OUT")"
[ "$(grep -c '^ok' "$work/c/DTA.OUT" 2>/dev/null)" = 5 ] || dta_problem="$dta_problem; $(cat "$work/c/DTA.OUT" 2>/dev/null)"
verdict "the transfer address is kept" "$dta_problem"

# The console: rows of the screen, without their CR.
screen_rows() { tr -d '\r' <"$work/c/$1" 2>/dev/null; }
both=$(screen_rows BOTH.SCR | head -4)
expected_both=$(printf '  SYNTAX: FILVANE <wildfilespec>\n  SYNTAX: FILVANE <singlefile>\n  Filvane 1.0 - directory lister\nfilvane: ')
verdict "on the console the error line starts a line of its own" \
  "$([ "${both:0:${#expected_both}}" = "$expected_both" ] || printf 'the screen showed:\n%s' "$(screen_rows BOTH.SCR)")"
redirected=$(screen_rows REDIR.SCR | head -1)
verdict "with the report redirected the error line starts the screen" \
  "$([ "${redirected:0:9}" = "filvane: " ] || printf 'the screen showed:\n%s' "$(screen_rows REDIR.SCR)")"
verdict "an escape sequence in a name is shown, not carried out" \
  "$(screen_rows ESCAPE.SCR | grep -qF 'NO?[2JWHERE' || printf 'the screen showed:\n%s' "$(screen_rows ESCAPE.SCR)")"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

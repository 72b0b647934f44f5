#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# filvane.exe under wine, as a user runs it, on folders that this script
# builds and maps as drives: each report byte for byte, CR LF included, and
# each exit status; and one run on a console, as a user sees it.
# And on a console screen buffer that console_capture.exe reads back, cell
# by cell, which shows the console's own characters.
#   program_test.sh FILVANE_EXE WORK_DIR CONSOLE_CAPTURE_EXE VERSION
# VERSION is the one that the banner shows.
set -u
exe=$(realpath "$1")
work=$2
capture=$(realpath "$3")
source "$(dirname "$0")/../report_checks.sh" "$4"
source "$(dirname "$0")/../worked_example.sh"
source "$(dirname "$0")/windows_path.sh"
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8 TZ=UTC
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

# ---- The folders ----
sized() { truncate -s "$2" "$1"; }
m=$work/m  # the worked example's files, HIDDEN.SYS read-only, hidden and a system file, and more
worked_example_files "$m" 5368709120
setfattr -n user.DOSATTRIB -v '"0x6"' "$m/HIDDEN.SYS"; chmod 444 "$m/HIDDEN.SYS"
sized "$m/HID.DAT" 13; setfattr -n user.DOSATTRIB -v '"0x2"' "$m/HID.DAT"; at '1995-05-05 05:05:05' "$m/HID.DAT"
sized "$m/SYS.DAT" 14; setfattr -n user.DOSATTRIB -v '"0x4"' "$m/SYS.DAT"; at '1995-05-05 05:05:05' "$m/SYS.DAT"
sized "$m/.profile" 1; at '2025-07-04 18:00:00' "$m/.profile"
sized "$m/old.txt" 3; at '1970-01-01 12:00:00' "$m/old.txt"
sized "$m/future.txt" 4; at '2200-01-01 00:00:00' "$m/future.txt"
sized "$m/verylongfilename.txt" 5; at '1993-01-01 10:00:00' "$m/verylongfilename.txt"
sized "$m/café.txt" 6; at '1993-01-01 10:00:00' "$m/café.txt"
sized "$m/日本語テキスト.txt" 7; at '1993-01-01 10:00:00' "$m/日本語テキスト.txt"
at '2025-07-04 18:00:00' "$m"
l=$work/l
mkdir -p "$l"
printf 'WORKDISK' > "$l/.windows-label"; at '1992-06-02 12:30:00' "$l/.windows-label"
sized "$l/FILE.TXT" 10; at '1992-06-02 12:30:00' "$l/FILE.TXT"
at '1992-06-02 12:30:00' "$l"
g=$work/g  # a file named as a device is a file like any other
mkdir -p "$g"
sized "$g/nul.txt" 5; at '1993-01-01 10:00:00' "$g/nul.txt"
q=$work/q  # a folder without such a file
mkdir -p "$q"
r=$work/r  # its folder is renamed or removed while it is listed
mkdir -p "$r"
t=$work/t  # times a zone with summer time shows: this year's summer and winter, US rules before and after 2007
mkdir -p "$t"
sized "$t/RULES92.TXT" 5; at '1992-04-01 17:00:00' "$t/RULES92.TXT"
sized "$t/SUMMER.TXT" 1; at '2025-07-04 12:00:00' "$t/SUMMER.TXT"
sized "$t/WINTER.TXT" 2; at '2025-01-04 12:00:00' "$t/WINTER.TXT"
sized "$t/RULES06.TXT" 3; at '2006-03-20 17:00:00' "$t/RULES06.TXT"
sized "$t/RULES07.TXT" 4; at '2007-03-20 17:00:00' "$t/RULES07.TXT"
n=$work/n  # a folder nested past MAX_PATH (260 characters) on a drive
deep=
for level in 1 2 3 4 5; do deep=$deep/LEVEL${level}_$(printf 'x%.0s' {1..54}); done
mkdir -p "$n$deep"
sized "$n$deep/INSIDE.TXT" 9; at '1993-01-01 10:00:00' "$n$deep/INSIDE.TXT"
at '1993-01-01 10:00:00' "$n$deep"; at '1993-01-01 10:00:00' "$(dirname "$n$deep")"
# A time before 1601 needs a file system that holds one: tmpfs does, ext4 does not.
early=$(mktemp -d /dev/shm/filvane-early.XXXXXX 2>/dev/null) || early=
[ -z "$early" ] || { sized "$early/ANCIENT.TXT" 5; at '1336-01-01 00:00:00' "$early/ANCIENT.TXT"; }
[ -z "$early" ] || [ "$(date -u -r "$early/ANCIENT.TXT" +%Y)" = 1336 ] || { rm -rf "$early"; early=; }

# ---- The prefix, its drives linked before its server starts ----
if ! wineboot -i </dev/null >/dev/null 2>&1; then
  echo "wineboot failed: wine does not run here"
  exit 1
fi
wineserver -w
ln -s "$m" "$WINEPREFIX/dosdevices/m:"
ln -s "$l" "$WINEPREFIX/dosdevices/l:"
ln -s "$t" "$WINEPREFIX/dosdevices/t:"
ln -s "$g" "$WINEPREFIX/dosdevices/g:"
ln -s "$q" "$WINEPREFIX/dosdevices/q:"
ln -s "$r" "$WINEPREFIX/dosdevices/r:"
ln -s "$n" "$WINEPREFIX/dosdevices/n:"
[ -z "$early" ] || ln -s "$early" "$WINEPREFIX/dosdevices/e:"
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1  # the first run starts what later runs find started
trap 'wineserver -k 2>/dev/null; [ -z "$early" ] || rm -rf "$early"' EXIT

# check NAME STATUS EXPECTED_ERR ARGUMENT...: runs in $dir, in the time zone
# $zone, with standard output to $stdout (captured when empty); the report
# must equal the file $work/expected.
dir=$work
zone=UTC
stdout=
check() {
  local name=$1 status=$2 err=$3
  shift 3
  local got_out=$work/out got_err=$work/err got_status
  (cd "$dir" && TZ=$zone wine "$exe" "$@" >"${stdout:-$got_out}" 2>"$got_err" </dev/null)
  got_status=$?
  [ -z "$stdout" ] || : >"$got_out"
  verdict "$name" "$(run_problems "$got_status" "$status" "$got_out" "$work/expected" "$got_err" "$err" 'standard error')"
}
expect_report() {  # the entry lines on standard input, the total as argument
  report_lines "$1" >"$work/expected"
}

M_LINES='  .profile              1    06:00 pm   07/04/125   File         N   Y   N   Y
  BIG.DAT        5368709120    11:59 pm   11/30/92   File         N   N   N   Y
  café.txt              6    10:00 am   01/01/93   File         N   N   N   Y
  future.txt            4    11:59 pm   12/31/207   File         N   N   N   Y
  HID.DAT              13    05:05 am   05/05/95   File         N   Y   N   Y
  HIDDEN.SYS        33430    05:00 am   04/09/91   File         Y   Y   Y   Y
  LETTER.TXT        47845    09:41 am   05/20/92   File         N   N   N   Y
  NEWYEAR.TXT          12    00:05 am   01/01/100   File         N   N   N   Y
  old.txt               3    00:00 am   01/01/80   File         N   N   N   Y
  SYS.DAT              14    05:05 am   05/05/95   File         N   N   Y   Y
  TOOLS                 0    01:45 pm   03/14/92   Directory    N   N   N   N
  verylon~.txt          5    10:00 am   01/01/93   File         N   N   N   Y
  日本~.txt             7    10:00 am   01/01/93   File         N   N   N   Y'
printf '%s\n' "$M_LINES" | expect_report 5368790460
check "every kind of entry" 0 "" 'M:\*'
printf '%s\n' "$M_LINES" | grep -i '\.txt ' | expect_report 47882
check "matching is case-insensitive" 0 "" 'M:\*.TXT'
expect_report 8 <<'LINES'
  .                     0    01:45 pm   03/14/92   Directory    N   N   N   N
  ..                    0    06:00 pm   07/04/125   Directory    N   N   N   N
  INNER.DAT             8    04:05 am   02/03/94   File         N   N   N   Y
LINES
check "a subfolder has . and .." 0 "" 'M:\TOOLS\*'
# '/' separates folders as '\' does, a leading one too, which wine alone would take for its Unix root.
dir=$m
for spec in '/TOOLS/*' '/TOOLS\*' '\TOOLS/*' 'M:/TOOLS/*' 'TOOLS/*'; do
  check "'/' separates folders: $spec" 0 "" "$spec"
done
dir=$work
expect_report 18 <<'LINES'
  WORKDISK              0    00:30 pm   06/02/92   Label        N   N   N   N
  .windows-la~          8    00:30 pm   06/02/92   File         N   Y   N   Y
  FILE.TXT             10    00:30 pm   06/02/92   File         N   N   N   Y
LINES
for spec in 'L:\*' 'L:\*.' '\\?\L:\*' '\\.\L:\*' 'l:\*i*' '//?/L:/*' '//./L:/*' 'L:/*'; do
  check "the label comes first: $spec" 0 "" "$spec"
done
dir=$l
for spec in '/*' '\*' '*'; do
  check "the label comes first in the current drive's root: $spec" 0 "" "$spec"
done
dir=$work
expect_report 0 <<'LINES'
  WORKDISK              0    00:30 pm   06/02/92   Label        N   N   N   N
LINES
for spec in 'L:\WORK*' 'L:\WORKDISK' 'L:\*DISK' 'L:\WORKDIS?' 'l:\work*'; do
  check "the label alone matches: $spec" 0 "" "$spec"
done
expect_report 15 <<'LINES'
  RULES06.TXT           3    06:00 pm   03/20/106   File         N   N   N   Y
  RULES07.TXT           4    06:00 pm   03/20/107   File         N   N   N   Y
  RULES92.TXT           5    07:00 pm   04/01/92   File         N   N   N   Y
  SUMMER.TXT            1    02:00 pm   07/04/125   File         N   N   N   Y
  WINTER.TXT            2    01:00 pm   01/04/125   File         N   N   N   Y
LINES
zone=Europe/Berlin
check "summer and winter times in Berlin" 0 "" 'T:\*.TXT'
expect_report 15 <<'LINES'
  RULES06.TXT           3    00:00 pm   03/20/106   File         N   N   N   Y
  RULES07.TXT           4    01:00 pm   03/20/107   File         N   N   N   Y
  RULES92.TXT           5    00:00 pm   04/01/92   File         N   N   N   Y
  SUMMER.TXT            1    08:00 am   07/04/125   File         N   N   N   Y
  WINTER.TXT            2    07:00 am   01/04/125   File         N   N   N   Y
LINES
zone=America/New_York
check "each year's rules in New York" 0 "" 'T:\*.TXT'
zone=UTC
if [ -n "$early" ]; then
  expect_report 5 <<'LINES'
  ANCIENT.TXT           5    00:00 am   01/01/80   File         N   N   N   Y
LINES
  check "a time before 1601 shows as the earliest" 0 "" 'E:\ANCIENT.TXT'
else
  echo "SKIPPED: a time before 1601: /dev/shm is missing or cannot hold a time before 1601"
fi
# A folder nested past MAX_PATH is listed by its path as typed, without \\?\,
# and so is its file, by a full path and by one from the current folder.
deep_windows=${deep//\//\\}
[ "${#deep_windows}" -gt 260 ] ||
  verdict "a folder nested past MAX_PATH" "the nested folder's path is only ${#deep_windows} characters"
expect_report 9 <<'LINES'
  .                     0    10:00 am   01/01/93   Directory    N   N   N   N
  ..                    0    10:00 am   01/01/93   Directory    N   N   N   N
  INSIDE.TXT            9    10:00 am   01/01/93   File         N   N   N   Y
LINES
check "a folder nested past MAX_PATH" 0 "" "N:$deep_windows\\*"
expect_report 9 <<'LINES'
  INSIDE.TXT            9    10:00 am   01/01/93   File         N   N   N   Y
LINES
dir=$n
for spec in "N:$deep_windows\\INSIDE.TXT" "N:$deep_windows\\*.TXT" "${deep_windows#\\}\\INSIDE.TXT" "${deep#/}/*.txt"; do
  check "a file in a folder nested past MAX_PATH: ${spec:0:12}...${spec: -12}" 0 "" "$spec"
done
dir=$work
syntax_message >"$work/expected"
check "a folder nested past MAX_PATH, missing" 1 \
  "filvane: the directory 'N:$deep_windows\\missing' could not be read: Path not found"$'\r\n' "N:$deep_windows\\missing\\*"
check "no match" 1 "" 'M:\*.none'
check "no argument" 1 ""
check "an empty argument" 1 "" ''
# A POSIX shell on Windows expands an unquoted pattern into many arguments: the first alone is listed, and that is told.
check "further arguments are told" 1 \
  "filvane: only the first of 3 arguments, 'M:\\*.none', was listed: a pattern is quoted to keep the shell from expanding it"$'\r\n' \
  'M:\*.none' 'M:\*' x
check "a missing folder" 1 "filvane: the directory 'M:\\missing' could not be read: Path not found"$'\r\n' 'M:\missing\*'
# The directory is named as typed: a root of separators alone, a drive whose letter is more than one byte of UTF-8.
while IFS='|' read -r spec named; do
  check "a missing folder is named as typed: $spec" 1 \
    "filvane: the directory '$named' could not be read: Path not found"$'\r\n' "$spec"
done <<'SPECS'
\\*|\\
//x|//
é:\*|é:\
€:\*|€:\
SPECS
# A path of the Unix host is a path on the current drive, named as typed.
dir=$m
check "a Unix path is a path on the current drive" 1 \
  "filvane: the directory '$m/TOOLS' could not be read: Path not found"$'\r\n' "$m/TOOLS/*"
dir=$work
# Cleaned as names in the table are: no C1 controls (U+0085, the 8-bit CSI U+009B), no line separator, no reordering.
check "a hostile folder name is cleaned" 1 "filvane: the directory 'M:\\a?b?c?d?e?f' could not be read: Path not found"$'\r\n' \
  $'M:\\a\u0085b\u009bc\u2028d\u200ee\u2066f\\*'
# A device name is searched for as a name in its folder, and found only there.
for spec in 'NUL' 'C:\COM1' 'CONIN$' 'Q:\nul' 'Q:\COM1.txt'; do
  check "a device name is a name in its folder: $spec" 1 "" "$spec"
done
# A file named as a folder is no folder, whatever its name (wine calls it an invalid name).
for spec in 'G:\nul.txt' 'M:\LETTER.TXT'; do
  check "a file is no folder: $spec" 1 \
    "filvane: the directory '$spec' could not be read: Directory name invalid"$'\r\n' "$spec\\*"
done
# A drive alone through the namespace that bypasses the path rules names the volume, not a folder.
for spec in '\\?\L:*' '\\?\L:' '\\.\L:*'; do
  check "a drive alone is named as written: $spec" 1 \
    "filvane: the directory '${spec%\*}' could not be read: Invalid name"$'\r\n' "$spec"
done
expect_report 5 <<'LINES'
  nul.txt               5    10:00 am   01/01/93   File         N   N   N   Y
LINES
check "a file named as a device is found" 0 "" 'G:\nul.txt'
check "a file named as a device is found in the \\?\ form" 0 "" '\\?\G:\nul.txt'

# A folder renamed while it is listed is still there, and its listing is
# whole; one removed is not, whether or not another is made at its path. The
# report goes to a fifo, read 4 KiB, then the folder is changed, then the rest
# read.
changed_while_listed() {  # NAME CHANGE STATUS ERR
  local name=$1 change=$2 status=$3 err=$4 got_status problem=
  rm -rf "${r:?}/sub" "$r/renamed" "$work/fifo"
  mkdir "$r/sub"
  (cd "$r/sub" && seq -f 'FILE%04g.TXT' 3000 | xargs touch)
  mkfifo "$work/fifo"
  wine "$exe" 'R:\sub\*' >"$work/fifo" 2>"$work/err" </dev/null &
  local listing=$!
  {
    head -c 4096 >"$work/out"
    case $change in
      renamed) mv "$r/sub" "$r/renamed" ;;
      removed) rm -rf "$r/sub" ;;
      replaced) rm -rf "$r/sub" && mkdir "$r/sub" ;;
      replaced_by_a_file) rm -rf "$r/sub" && touch "$r/sub" ;;
      renamed_and_replaced) mv "$r/sub" "$r/renamed" && mkdir "$r/sub" ;;
      renamed_and_looped) mv "$r/sub" "$r/renamed" && ln -s sub "$r/sub" ;;
      replaced_by_a_loop) rm -rf "$r/sub" && ln -s sub "$r/sub" ;;
    esac
    cat >>"$work/out"
  } <"$work/fifo"
  wait "$listing"
  got_status=$?
  [ "$got_status" = "$status" ] || problem="status $got_status, not $status"
  cmp -s "$work/err" <(printf '%s' "$err") || problem="$problem; standard error: '$(cat -A "$work/err")', not '$err'"
  local files
  files=$(grep -c '^  FILE....\.TXT .* File ' "$work/out")
  if [ "$status" = 0 ] && [ "$files" != 3000 ]; then problem="$problem; $files files listed, not 3000"; fi
  verdict "$name" "${problem#; }"
}
changed_while_listed "a folder left alone while it is listed" none 0 ""
changed_while_listed "a folder renamed while it is listed" renamed 0 ""
changed_while_listed "a folder renamed while it is listed, another made at its path" renamed_and_replaced 0 ""
# A link loop at its path gives an error that is not "not found": the folder opened at the start tells.
changed_while_listed "a folder renamed while it is listed, a link loop made at its path" renamed_and_looped 0 ""
changed_while_listed "a folder removed while it is listed: replaced_by_a_loop" replaced_by_a_loop 2 \
  "filvane: the directory 'R:\\sub' could not be read to its end: The filename cannot be resolved"$'\r\n'
for change in removed replaced; do
  changed_while_listed "a folder removed while it is listed: $change" $change 2 \
    "filvane: the directory 'R:\\sub' could not be read to its end: File not found"$'\r\n'
done
# wine finds no folder at a path that names a file.
changed_while_listed "a folder removed while it is listed: replaced_by_a_file" replaced_by_a_file 2 \
  "filvane: the directory 'R:\\sub' could not be read to its end: Path not found"$'\r\n'

# On a console, which shows both streams as one, the line does not run on
# from the syntax message's last line: wine makes a console of a terminal
# (script's), and draws on it with escape sequences, taken out here.
console_name="an error line on a console starts a line of its own"
if command -v script >/dev/null; then
  timeout 60 script -qec "wine '$exe' 'M:\\missing\\*'" /dev/null </dev/null >"$work/console" 2>&1
  console_status=$?
  sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' "$work/console" >"$work/console.text"
  verdict "$console_name" "$([ "$console_status" = 1 ] &&
    grep -qzF "directory lister"$'\n'"filvane: the directory 'M:\\missing' could not be read: Path not found" "$work/console.text" &&
    ! grep -qF "listerfilvane" "$work/console.text" ||
    printf 'status %s, the console showed: %s' "$console_status" "$(cat -A "$work/console")")"
else
  echo "SKIPPED: $console_name: script (util-linux) is not installed"
fi
# The console's own characters, which the terminal that wine shows it on
# cannot tell: each line feed after a carriage return, and a line end of its
# own before the error line only where both streams are the console.
# console_check NAME STATUS REPORT ERRORS ARGUMENT: REPORT and ERRORS are `-`
# for the console or `file` for a file, which must then equal $work/expected.file;
# the console must hold $work/expected.
console_check() {
  local name=$1 status=$2 report=$3 errors=$4 argument=$5 problem=
  local file=$work/console.file
  rm -f "$file"
  [ "$report" = - ] || report=$(windows_path "$file")
  [ "$errors" = - ] || errors=$(windows_path "$file")
  timeout 60 script -qec "wine '$capture' '$report' '$errors' '$(windows_path "$exe")' '$argument' >'$work/cells'" \
    /dev/null </dev/null >"$work/capture.log" 2>&1
  local got_status=$?
  [ "$got_status" = "$status" ] || problem="status $got_status, not $status: $(cat -A "$work/capture.log")"
  cmp -s "$work/cells" "$work/expected" ||
    problem="$problem; the console holds '$(cat -A "$work/cells")', not '$(cat -A "$work/expected")'"
  if [ -e "$work/expected.file" ]; then
    cmp -s "$file" "$work/expected.file" ||
      problem="$problem; the file holds '$(cat -A "$file" 2>&1)', not '$(cat -A "$work/expected.file")'"
  fi
  verdict "$name" "${problem#; }"
}
if command -v script >/dev/null; then
  missing_line="filvane: the directory 'M:\\missing' could not be read: Path not found"$'\r\n'
  rm -f "$work/expected.file"
  { syntax_message; printf '\r\n%s' "$missing_line"; } >"$work/expected"
  console_check "both streams on the console" 1 - - 'M:\missing\*'
  syntax_message >"$work/expected.file"
  printf '%s' "$missing_line" >"$work/expected"
  console_check "standard error alone on the console" 1 file - 'M:\missing\*'
  printf '%s' "$missing_line" >"$work/expected.file"
  syntax_message >"$work/expected"
  console_check "standard output alone on the console" 1 - file 'M:\missing\*'
  rm -f "$work/expected.file"
  printf '%s\n' "$M_LINES" | grep '\.DAT ' | expect_report 5368709147
  console_check "a report on the console" 0 - - 'M:\*.DAT'
else
  echo "SKIPPED: the console's own characters: script (util-linux) is not installed"
fi
printf '%s\n' "$M_LINES" | grep -i '\.txt ' | expect_report 47882
dir=$m
check "*.txt reaches the program unexpanded" 0 "" '*.TXT'
dir=$work
stdout=/dev/full
: >"$work/expected"
check "a full disk" 2 "filvane: the report could not be written: Disk full"$'\r\n' 'M:\*'

checks_total

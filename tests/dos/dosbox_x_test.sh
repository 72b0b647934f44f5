#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# filvane.com in DOSBox-X (the npm package `emulators`, its dosboxXNode
# backend, under node), which reports DOS 5.00 and can be set to an 8086 or
# a 286; one start of DOSBox-X per command, on the worked example's image as
# A: (and on one with long names, a directory that loops, or a root that
# holds more entries than its clusters, besides it, and
# in the folder it mounts as C:); once in a block of just its size with a
# guard after it (GUARD.COM), which must be as it was. Exits 77 (skipped)
# when node or the package is not there.
#   dosbox_x_test.sh FILVANE_COM LAUNCH_COM WORK_DIR EMULATORS_DIR GUARD_COM VERSION
# VERSION is the one that the banner shows.
set -u
export TZ=UTC
com=$(realpath "$1")
launch=$(realpath "$2")
work=$3
emulators=$4
guard=$(realpath "$5")
version=$6
if ! command -v node >/dev/null; then
  echo "skipped: node is not installed"
  exit 77
fi
if [ ! -f "$emulators/emulators/package.json" ]; then
  echo "skipped: the npm package emulators is not in $emulators (npm install --prefix ${emulators%/node_modules} emulators)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
source "$(dirname "$0")/fixtures.sh"
source "$(dirname "$0")/batch_runs.sh" "$version"
worked_example_image "$work/a.img" "$work/files" || exit 1
runner=$(dirname "$(realpath "$0")")/dosbox_x.js


# run NAME CPUTYPE LINE [CYCLES CTRL_C_AFTER]: LINE alone in a batch, with A:
# mounted, in a DOSBox-X of its own (at CYCLES, with Ctrl+C pressed once the
# console shows CTRL_C_AFTER, see dosbox_x.js); its status into NAME.ST (3 for
# any from 3 to 254); then the batch goes on to NEXT.TXT.
run() {
  local dir=$work/$1
  mkdir -p "$dir"
  cp "$work/a.img" "$dir/A.IMG"
  cp "$com" "$dir/FILVANE.COM"
  cp "$launch" "$dir/LAUNCH.COM"
  cp "$guard" "$dir/GUARD.COM"
  {
    printf 'imgmount a C:\\A.IMG -t floppy\r\n%s\r\n' "$3"
    status_lines C "$1" 255 3 2 1
    printf 'echo on> C:\\NEXT.TXT\r\n'
  } >"$dir/RUN.BAT"
  # DOSBox-X's own trap in closing a program's files as it ends (status 6
  # from the runner, in about one run of six) is started again, up to 12
  # starts in all; any other failure is the verdict.
  local attempt status
  for attempt in $(seq 12); do
    timeout -k 5 60 node "$runner" "$emulators" "$2" "$dir" RUN.BAT "${@:4}" >"$dir/node.log" 2>&1
    status=$?
    [ $status -ne 0 ] || return 0
    echo "$1: DOSBox-X ended with $status ($(grep -m1 -o 'dosbox_x.js: .*' "$dir/node.log" | cut -c1-160))"
    [ $status -eq 6 ] || return 0
    rm -f "$dir/$1.OUT" "$dir/$1.ERR" "$dir/$1.ST" "$dir/$1.TXT" "$dir/GUARD.TXT" "$dir/NEXT.TXT"
  done
}

# check NAME STATUS EXPECTED_REPORT_FILE [ERROR_LINE]
check() {
  local dir=$work/$1 problem
  problem=$(batch_run_problems "$dir/$1.ST" "$dir/$1.OUT" "$dir/$1.ERR" "$2" "$3" "${4:-}")
  [ -f "$dir/NEXT.TXT" ] || problem="${problem:+$problem; }the batch did not go on"
  verdict "$1" "$problem"
}

# DOSBox-X lists the label of an image, which DOSBox 0.74 leaves out.
worked_example_lines label | report_lines 1315861 >"$work/full.expected"
# As in DOSBox, byte for byte.
worked_example_tools_lines | report_lines 8 >"$work/tools.expected"
syntax_message >"$work/syntax.expected"
: >"$work/nothing.expected"

run FULL auto "$(launch_line C FULL 'A:\*.*')"
check FULL 0 "$work/full.expected"
# With the mask FFFFh, DOS 5 here lists the root for both.
run TOOLS 386 "$(launch_line C TOOLS 'A:\TOOLS\*.*')"
check TOOLS 0 "$work/tools.expected"
for entry in 'NOARG|' 'EMPTY|""' 'NOMATCH|A:\*.XYZ'; do
  run "${entry%%|*}" auto "$(launch_line C "${entry%%|*}" "${entry#*|}")"
  check "${entry%%|*}" 1 "$work/syntax.expected"
done
# (A:\*.*;X is not among them: DOSBox-X's DOS takes it as A:\*.* and lists the root.)
run NOPATH auto "$(launch_line C NOPATH 'A:\NOWHERE\*.*')"
check NOPATH 1 "$work/syntax.expected" "filvane: the file specification 'A:\\NOWHERE\\*.*' could not be searched: path not found"

# In a block of just the memory it needs, PSP included (from the link), with
# the guard after it.
needed_hex=$(program_paragraphs_hex "$com")
run GUARDED auto "LAUNCH.COM C:\GUARDED.ERR GUARD.COM C:\GUARD.TXT $needed_hex FILVANE.COM > C:\GUARDED.OUT A:\*.*"
check GUARDED 0 "$work/full.expected"
guarded=$(guard_line "$needed_hex")
verdict "the memory past the block is as it was" "$(printf '%s\r\n' "$guarded" | cmp -s - "$work/GUARDED/GUARD.TXT" ||
  printf 'GUARD.COM wrote: %s' "$(cat -A "$work/GUARDED/GUARD.TXT" 2>&1)")"

# ---- Long names, in entries of attribute 0Fh (4Fh, CFh), which DOS 5 here hands to a search for the label ----
long_names_image "$work/long.img" "$work/long" || exit 1
# run_on_image NAME IMAGE DRIVE FILE_SPECIFICATION: filvane.com with IMAGE
# mounted as DRIVE (a letter) besides A:.
run_on_image() {
  mkdir -p "$work/$1" && cp "$2" "$work/$1/$3.IMG"
  run "$1" auto "imgmount $3 C:\\$3.IMG -t floppy"$'\r\n'"$(launch_line C "$1" "$4")"
}
long_names_root_lines | report_lines 3 >"$work/long_root.expected"
long_names_sub_lines | report_lines 5 >"$work/long_sub.expected"
for entry in 'LONGROOT|E:\*.*|long_root' 'LONGSUB|E:\ALONGD~1\*.*|long_sub'; do
  IFS='|' read -r name file_spec expected <<<"$entry"
  run_on_image "$name" "$work/long.img" E "$file_spec"
  check "$name" 0 "$work/$expected.expected"
done

# ---- F: a directory whose chain of clusters loops ----
# DOS never says "no more files": the search ends once it has given more
# entries than the drive's clusters hold (313 of 512 bytes: 5,008).
looped_directory_image "$work/loop.img" "$work/loop" 160 || exit 1
looped_directory_lines 5008 46 | report_lines 0 >"$work/loop.expected"
run_on_image LOOP "$work/loop.img" F 'F:\LOOP\*.*'
check LOOP 2 "$work/loop.expected" \
  "filvane: the directory 'F:\\LOOP' could not be read to its end: more entries than the directory can hold"

# ---- H: a root that holds more entries than the drive's clusters ----
# A FAT12 root lies outside the clusters: its 1,601 entries pass the 1,488
# that the drive's 93 clusters hold, and are listed whole.
crowded_root_image "$work/crowded.img" "$work/crowded" || exit 1
crowded_root_lines | report_lines 0 >"$work/crowded.expected"
for entry in 'CROWDED|H:\*.*' 'CROWDUP|H:\SUB\..\*.*'; do
  run_on_image "${entry%%|*}" "$work/crowded.img" H "${entry#*|}"
  check "${entry%%|*}" 0 "$work/crowded.expected"
done

# ---- C:, the folder DOSBox-X mounts: folders of 4096 bytes, and a label of no name ----
# The batch makes C:\SUB, C:\SUB\INNER and C:\SUB\F.TXT and lists from C:\SUB;
# DOSBox-X dates them now, so times and dates are left out of the comparison.
folder_setup=$'mkdir C:\\SUB\r\nmkdir C:\\SUB\\INNER\r\necho x> C:\\SUB\\F.TXT\r\ncd \\SUB\r\n'
undated() { [ ! -f "$1" ] || sed -i -E 's|[0-9]{2}:[0-9]{2} [ap]m   [0-9]{2}/[0-9]{2}/[0-9]{2,3}|hh:mm xm   mm/dd/yy|' "$1"; }
report_lines 0 >"$work/folder_parent.expected" <<'LINES'
  .                     0    hh:mm xm   mm/dd/yy   Directory    N   N   N   N
LINES
report_lines 3 >"$work/folder_sub.expected" <<'LINES'
  .                     0    hh:mm xm   mm/dd/yy   Directory    N   N   N   N
  ..                    0    hh:mm xm   mm/dd/yy   Directory    N   N   N   N
  INNER                 0    hh:mm xm   mm/dd/yy   Directory    N   N   N   N
  F.TXT                 3    hh:mm xm   mm/dd/yy   File         N   N   N   Y
LINES
# DOSBox-X gives ".." from C:\SUB as the root's "." after a label without a name.
for entry in 'FOLDERUP|..|folder_parent' 'FOLDSUB|C:\SUB\*.*|folder_sub'; do
  IFS='|' read -r name file_spec expected <<<"$entry"
  run "$name" auto "${folder_setup}C:\\LAUNCH.COM C:\\$name.ERR C:\\FILVANE.COM > C:\\$name.OUT $file_spec"
  undated "$work/$name/$name.OUT"
  check "$name" 0 "$work/$expected.expected"
done

# Below a 386: the line, status 255, nothing on handle 1, and the batch goes on.
for cpu in 8086 286; do
  run CPU$cpu $cpu "$(launch_line C CPU$cpu 'A:\TOOLS\*.*')"
  check CPU$cpu 255 "$work/nothing.expected" "filvane: this program needs an 80386 or later"
done

# ---- Ctrl-C during a listing on the console ----
# 3,000 entries at 3,000 cycles take DOSBox-X about 3 s to list; Ctrl+C comes
# once the 100th is on the screen, the report going to the console, handle 2
# to a file, in a block of just the program's size. The listing stops there:
# no rule and no total after it, the cut line ended, the line on handle 2,
# status 2, the batch goes on, and the memory and the vectors of interrupts
# 23h and 24h are as they were.
mkdir -p "$work/CTRLC"
big_directory_image "$work/CTRLC/BIG.IMG" "$work/big" 3000 || exit 1
run CTRLC auto "$(printf 'imgmount d C:\\BIG.IMG -t hdd -fs fat\r\n%s' \
  "LAUNCH.COM C:\CTRLC.ERR GUARD.COM C:\CTRLC.TXT $needed_hex FILVANE.COM D:\BIG\*.*")" 3000 'F0100.DAT'
ctrl_c_problem=
console=$work/CTRLC/console.log
grep -q "Ctrl+C pressed" "$work/CTRLC/node.log" 2>/dev/null || ctrl_c_problem="Ctrl+C was not pressed"
grep -aq 'Total Bytes' "$console" 2>/dev/null && ctrl_c_problem="$ctrl_c_problem; the listing went on to its total"
grep -aqE 'F[0-9]{4}\.DAT.*C:\\>' "$console" 2>/dev/null && ctrl_c_problem="$ctrl_c_problem; the prompt runs on from the cut line"
[ "$(batch_status "$work/CTRLC/CTRLC.ST")" = 2 ] ||
  ctrl_c_problem="$ctrl_c_problem; status '$(batch_status "$work/CTRLC/CTRLC.ST")', not 2"
printf 'filvane: the report could not be written: interrupted by Ctrl-C\r\n' | cmp -s - "$work/CTRLC/CTRLC.ERR" ||
  ctrl_c_problem="$ctrl_c_problem; handle 2 holds '$(cat -A "$work/CTRLC/CTRLC.ERR" 2>&1)'"
printf '%s\r\n' "$guarded" | cmp -s - "$work/CTRLC/CTRLC.TXT" ||
  ctrl_c_problem="$ctrl_c_problem; GUARD.COM wrote: $(cat -A "$work/CTRLC/CTRLC.TXT" 2>&1)"
[ -f "$work/CTRLC/NEXT.TXT" ] || ctrl_c_problem="$ctrl_c_problem; the batch did not go on"
verdict "Ctrl-C during a listing on the console" "${ctrl_c_problem#; }"

checks_total

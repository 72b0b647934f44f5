# SPDX-License-Identifier: MIT
# The FAT images the DOS tests list, built with mtools; sourced by the tests.
# DOSBox 0.74 reports an image entry's creation time where DOS reports the
# time of its last change. mcopy -m gives both the file's modification time,
# so the times below hold in either emulator; a fixture built otherwise
# would test the emulator, not filvane.
source "$(dirname "${BASH_SOURCE[0]}")/../worked_example.sh"

# worked_example_image IMAGE FOLDER: the kinds of entries of the worked
# example (its files made in FOLDER), with FIRST.TXT and LAST.TXT at the
# first and last times DOS holds, and the label WORKDISK dated 1993-07-04
# 10:20:00.
worked_example_image() {
  local f=$2
  worked_example_files "$f" 1234567
  truncate -s 3 "$f/FIRST.TXT"; at '1980-01-01 00:00:00' "$f/FIRST.TXT"
  truncate -s 4 "$f/LAST.TXT"; at '2107-12-31 23:59:58' "$f/LAST.TXT"
  mformat -C -f 1440 -v WORKDISK -i "$1" ::
  for name in LETTER.TXT HIDDEN.SYS NEWYEAR.TXT BIG.DAT FIRST.TXT LAST.TXT; do mcopy -m -i "$1" "$f/$name" "::$name"; done
  mcopy -s -m -i "$1" "$f/TOOLS" ::TOOLS
  mattrib -i "$1" +r +h +s +a ::HIDDEN.SYS
  mattrib -i "$1" -a ::NEWYEAR.TXT
  # mformat dates the label's entry, the first of the root directory
  # (sector 19 of a 1.44 MB floppy), now: give it a fixed creation and
  # modification time, 10:20:00 (5280h) on 1993-07-04 (1AE4h).
  local root=$((19 * 512))
  if [ "$(dd if="$1" bs=1 skip=$root count=12 status=none | od -An -c | tr -d ' \n')" != 'WORKDISK\b' ]; then
    echo "fixtures.sh: the label is not the first entry of the root directory" >&2
    return 1
  fi
  printf '\x80\x52\xe4\x1a' | dd of="$1" bs=1 seek=$((root + 14)) conv=notrunc status=none
  printf '\x80\x52\xe4\x1a' | dd of="$1" bs=1 seek=$((root + 22)) conv=notrunc status=none
}

# worked_example_lines [label]: the lines of that root, the label's first
# where the host lists it; worked_example_tools_lines: those of TOOLS.
worked_example_lines() {
  [ "${1:-}" != label ] ||
    printf '  WORKDISK              0    10:20 am   07/04/93   Label        N   N   N   N\n'
  cat <<'LINES'
  LETTER.TXT        47845    09:41 am   05/20/92   File         N   N   N   Y
  HIDDEN.SYS        33430    05:00 am   04/09/91   File         Y   Y   Y   Y
  NEWYEAR.TXT          12    00:05 am   01/01/100   File         N   N   N   N
  BIG.DAT         1234567    11:59 pm   11/30/92   File         N   N   N   Y
  FIRST.TXT             3    00:00 am   01/01/80   File         N   N   N   Y
  LAST.TXT              4    11:59 pm   12/31/207   File         N   N   N   Y
  TOOLS                 0    01:45 pm   03/14/92   Directory    N   N   N   N
LINES
}
worked_example_tools_lines() {
  cat <<'LINES'
  .                     0    01:45 pm   03/14/92   Directory    N   N   N   N
  ..                    0    01:45 pm   03/14/92   Directory    N   N   N   N
  INNER.DAT             8    04:05 am   02/03/94   File         N   N   N   Y
LINES
}

# nearly_full_image IMAGE FOLDER: a 160 KiB floppy holding F01.DAT to F20.DAT
# (one byte each, 1995-06-0N 08:00) and FILL.BIN, with 1,024 bytes free.
nearly_full_image() {
  local f=$2 i
  mkdir -p "$f"
  mformat -C -f 160 -i "$1" ::
  for i in $(seq -w 1 20); do
    printf x >"$f/F$i.DAT"; at "1995-06-$(( (10#$i - 1) % 9 + 1 )) 08:00:00" "$f/F$i.DAT"
    mcopy -m -i "$1" "$f/F$i.DAT" "::F$i.DAT"
  done
  local free
  free=$(mdir -i "$1" :: | sed -n 's/^ *\([0-9 ]*\) bytes free.*/\1/p' | tr -d ' ')
  truncate -s $((free - 1024)) "$f/FILL.BIN"; at '1995-07-01 09:00:00' "$f/FILL.BIN"
  mcopy -m -i "$1" "$f/FILL.BIN" ::FILL.BIN
  [ "$(mdir -i "$1" :: | sed -n 's/^ *\([0-9 ]*\) bytes free.*/\1/p' | tr -d ' ')" = 1024 ]
}

# ---- Long names, and directory entries that are no file ----

# entry_offset IMAGE DIRECTORY_OFFSET ENTRIES NAME: the offset in IMAGE of the
# entry whose 11 bytes of name are NAME (blank-padded, as the disk holds it),
# among ENTRIES entries from DIRECTORY_OFFSET.
entry_offset() {
  local i
  for ((i = 0; i < $3; i++)); do
    if [ "$(dd if="$1" bs=1 skip=$(($2 + 32 * i)) count=11 status=none | tr '\0' '?')" = "$4" ]; then
      echo $(($2 + 32 * i))
      return 0
    fi
  done
  echo "fixtures.sh: no entry '$4' in the directory at $2 of $1" >&2
  return 1
}

# le IMAGE OFFSET COUNT: the little-endian number of COUNT bytes at OFFSET.
le() { echo $((0x$(dd if="$1" bs=1 skip="$2" count="$3" status=none | od -An -tx1 | tr -s ' \n' ' ' |
  awk '{for (i = NF; i > 0; i--) printf "%s", $i}'))); }

# put_size IMAGE ENTRY_OFFSET SIZE: the size field of the directory entry at ENTRY_OFFSET.
put_size() {
  printf "$(printf '\\x%02x' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24)))" |
    dd of="$1" bs=1 seek=$(($2 + 28)) conv=notrunc status=none
}

# long_names_image IMAGE FOLDER: the label LFNVOL (1993-07-04 10:20:00), and
# in the root a file and a directory, in it another file, each with a long
# name, which mtools keeps in entries of attribute 0Fh before each short one;
# in the root, the first of each name's two takes 4Fh and CFh.
# The entries of the label, of the directory and of its "." hold sizes, as
# a damaged disk's may: 77, 200 and 16 bytes.
long_names_image() {
  local f=$2
  mkdir -p "$f/A Long Directory"
  printf abc >"$f/Long File Name.txt"; at '1996-08-09 10:11:12' "$f/Long File Name.txt"
  printf abcde >"$f/A Long Directory/Another Long Name.txt"
  at '1997-09-10 11:12:14' "$f/A Long Directory/Another Long Name.txt"
  at '1998-10-11 12:13:16' "$f/A Long Directory"
  mformat -C -f 1440 -v LFNVOL -i "$1" ::
  mcopy -m -i "$1" "$f/Long File Name.txt" ::
  mcopy -s -m -i "$1" "$f/A Long Directory" ::
  local label
  label=$(entry_offset "$1" $((19 * 512)) 1 'LFNVOL     ') || return 1
  printf '\x80\x52\xe4\x1a' | dd of="$1" bs=1 seek=$((label + 14)) conv=notrunc status=none
  printf '\x80\x52\xe4\x1a' | dd of="$1" bs=1 seek=$((label + 22)) conv=notrunc status=none
  # The 1.44 MB floppy's root: 224 entries from sector 19; its clusters from sector 33.
  local directory
  directory=$(entry_offset "$1" $((19 * 512)) 224 'ALONGD~1   ') || return 1
  put_size "$1" "$label" 77
  put_size "$1" "$directory" 200
  # Bits 40h and 80h, which no DOS defines, set in the first slot of each
  # long name in the root, as a disk may hold them: a slot still, by its low six bits.
  local short slot
  short=$(entry_offset "$1" $((19 * 512)) 224 'LONGFI~1TXT') || return 1
  for slot in "$((short - 64)) \x4f" "$((directory - 64)) \xcf"; do
    if [ "$(le "$1" $((${slot% *} + 11)) 1)" != 15 ]; then
      echo "fixtures.sh: no long name's slot two entries before a short name at ${slot% *}" >&2
      return 1
    fi
    printf "${slot#* }" | dd of="$1" bs=1 seek=$((${slot% *} + 11)) conv=notrunc status=none
  done
  put_size "$1" $(((33 + $(le "$1" $((directory + 26)) 2) - 2) * 512)) 16
}

# fat12 IMAGE FAT_OFFSET N: entry N of the FAT12 at FAT_OFFSET, in the 12 bits
# at N * 1.5 bytes, the upper ones for an odd N.
fat12() { local v; v=$(le "$1" $(($2 + $3 * 3 / 2)) 2); echo $(($3 % 2 ? v >> 4 : v & 0xFFF)); }

# long_names_root_lines and long_names_sub_lines: the lines of that root
# and of its subdirectory as DOS gives them, the long-name slots passed over,
# the label first, the sizes of the label and of the directory counted 0.
long_names_root_lines() {
  cat <<'LINES'
  LFNVOL                0    10:20 am   07/04/93   Label        N   N   N   N
  LONGFI~1.TXT          3    10:11 am   08/09/96   File         N   N   N   Y
  ALONGD~1              0    00:13 pm   10/11/98   Directory    N   N   N   N
LINES
}
long_names_sub_lines() {
  cat <<'LINES'
  .                     0    00:13 pm   10/11/98   Directory    N   N   N   N
  ..                    0    00:13 pm   10/11/98   Directory    N   N   N   N
  ANOTHE~1.TXT          5    11:12 am   09/10/97   File         N   N   N   Y
LINES
}

# looped_directory_image IMAGE FOLDER KIB: a floppy of KIB KiB (160: 512
# bytes a cluster; 2880: 1,024) whose directory LOOP holds F01.DAT, F02.DAT
# and on (empty, 1995-06-01 08:00), which with "." and ".." fill its three
# clusters (46 files; 94), the FAT entry of the last pointing back at the
# first in both copies of the FAT: DOS reads the directory round and round.
looped_directory_image() {
  local f=$2 i
  mformat -C -f "$3" -i "$1" ::
  local sector cluster reserved fats roots fat_sectors
  sector=$(le "$1" 11 2) cluster=$(le "$1" 13 1) reserved=$(le "$1" 14 2) fats=$(le "$1" 16 1)
  roots=$(le "$1" 17 2) fat_sectors=$(le "$1" 22 2)
  mkdir -p "$f/LOOP" "$f/files"
  for i in $(seq -w 1 $((3 * cluster * sector / 32 - 2))); do
    : >"$f/files/F$i.DAT"; at '1995-06-01 08:00:00' "$f/files/F$i.DAT"
  done
  at '1995-05-01 07:00:00' "$f/LOOP"
  # The folder empty, for its time, then the files in the order of their names.
  mcopy -s -m -i "$1" "$f/LOOP" ::
  mcopy -m -i "$1" "$f"/files/F*.DAT ::LOOP
  local loop
  loop=$(entry_offset "$1" $(((reserved + fats * fat_sectors) * sector)) "$roots" 'LOOP       ') || return 1
  local first last next chain=1
  first=$(le "$1" $((loop + 26)) 2) last=$first
  while next=$(fat12 "$1" $((reserved * sector)) "$last") && [ "$next" -lt $((0xFF8)) ]; do
    last=$next chain=$((chain + 1))
  done
  if [ "$chain" != 3 ]; then
    echo "fixtures.sh: LOOP takes $chain clusters, not 3" >&2
    return 1
  fi
  local copy at_byte word
  for ((copy = 0; copy < fats; copy++)); do
    at_byte=$(((reserved + copy * fat_sectors) * sector + last * 3 / 2))
    word=$(le "$1" "$at_byte" 2)
    word=$((last % 2 ? (word & 0x000F) | first << 4 : (word & 0xF000) | first))
    printf "\\x$(printf %02x $((word & 0xFF)))\\x$(printf %02x $((word >> 8)))" |
      dd of="$1" bs=1 seek="$at_byte" conv=notrunc status=none
  done
}

# put_fat12 IMAGE FAT_OFFSET N VALUE: entry N of the FAT12 at FAT_OFFSET made VALUE.
put_fat12() {
  local at_byte=$(($2 + $3 * 3 / 2)) word
  word=$(le "$1" "$at_byte" 2)
  word=$(($3 % 2 ? (word & 0x000F) | $4 << 4 : (word & 0xF000) | $4))
  printf "\\x$(printf %02x $((word & 0xFF)))\\x$(printf %02x $((word >> 8)))" |
    dd of="$1" bs=1 seek="$at_byte" conv=notrunc status=none
}

# bad_cluster_image IMAGE FOLDER: a 1.44 MB floppy whose directory BAD holds
# F01.DAT to F40.DAT (empty, 1995-06-01 08:00), with "." and ".." three
# clusters of 16 entries, the FAT entry of its first cluster marked bad
# (FF7h) in both copies of the FAT, as a disk's check marks a cluster it
# could not read: DOS meets the mark as it goes on to the second cluster.
bad_cluster_image() {
  local f=$2 i
  mkdir -p "$f/BAD" "$f/files"
  for i in $(seq -w 1 40); do
    : >"$f/files/F$i.DAT"; at '1995-06-01 08:00:00' "$f/files/F$i.DAT"
  done
  at '1995-05-01 07:00:00' "$f/BAD"
  mformat -C -f 1440 -i "$1" ::
  mcopy -s -m -i "$1" "$f/BAD" ::
  MTOOLS_NO_VFAT=1 mcopy -m -i "$1" "$f"/files/F*.DAT ::BAD
  local bad first copy
  bad=$(entry_offset "$1" $((19 * 512)) 224 'BAD        ') || return 1
  first=$(le "$1" $((bad + 26)) 2)
  if [ "$(fat12 "$1" 512 "$first")" -ge $((0xFF8)) ]; then
    echo "fixtures.sh: BAD takes one cluster" >&2
    return 1
  fi
  # The 1.44 MB floppy's two FATs of 9 sectors, from sector 1.
  for copy in 0 1; do put_fat12 "$1" $(((1 + 9 * copy) * 512)) "$first" $((0xFF7)); done
}

# bad_cluster_lines: the lines of BAD's first cluster.
bad_cluster_lines() {
  local i
  printf '  .                     0    07:00 am   05/01/95   Directory    N   N   N   N\n'
  printf '  ..                    0    07:00 am   05/01/95   Directory    N   N   N   N\n'
  for i in $(seq -w 1 14); do
    printf '  F%s.DAT               0    08:00 am   06/01/95   File         N   N   N   Y\n' "$i"
  done
}

# looped_directory_lines COUNT FILES: the lines of the first COUNT entries
# that DOS gives for LOOP of FILES files, read round and round.
looped_directory_lines() {
  local round i
  round=$(
    printf '  .                     0    07:00 am   05/01/95   Directory    N   N   N   N\n'
    printf '  ..                    0    07:00 am   05/01/95   Directory    N   N   N   N\n'
    for i in $(seq -w 1 "$2"); do
      printf '  F%s.DAT               0    08:00 am   06/01/95   File         N   N   N   Y\n' "$i"
    done
  )
  for ((i = 0; i < $1; i += $2 + 2)); do printf '%s\n' "$round"; done | head -n "$1"
}

# big_directory_image IMAGE FOLDER COUNT: a 16 MiB FAT16 disk without a
# partition table, whose folder BIG holds COUNT empty files, F0001.DAT on
# (1995-06-01 08:00), long enough to list that a key can come during it.
big_directory_image() {
  local f=$2/BIG i
  mkdir -p "$f"
  for i in $(seq -f '%04g' 1 "$3"); do : >"$f/F$i.DAT"; done
  touch -d '1995-06-01 08:00:00 UTC' "$f"/*
  mformat -C -i "$1" -T 32768 -h 2 -s 32 ::
  mmd -i "$1" ::BIG
  mcopy -m -i "$1" "$f"/* ::BIG/
}

# ---- A root that holds more entries than the drive's clusters ----

# crowded_root_image IMAGE FOLDER: a 160 KiB floppy whose root holds 3,584
# entries, more than its 93 clusters of 512 bytes (1,488), and holds 1,600
# empty files, F0001.DAT on, then the directory SUB, all of 1995-06-01 08:00.
crowded_root_image() {
  local f=$2 i
  mkdir -p "$f/files" "$f/SUB"
  for i in $(seq -f '%04g' 1 1600); do : >"$f/files/F$i.DAT"; done
  touch -d '1995-06-01 08:00:00 UTC' "$f"/files/* "$f/SUB"
  MTOOLS_NO_VFAT=1 mformat -C -i "$1" -f 160 -r 224 -c 1 ::
  MTOOLS_NO_VFAT=1 mcopy -m -i "$1" "$f"/files/* ::
  mcopy -s -m -i "$1" "$f/SUB" ::
  [ "$(MTOOLS_NO_VFAT=1 mdir -b -i "$1" :: | wc -l)" = 1601 ] || {
    echo "fixtures.sh: the crowded root does not hold 1,601 entries" >&2
    return 1
  }
}

# crowded_root_lines: the lines of that root.
crowded_root_lines() {
  local i
  for i in $(seq -f '%04g' 1 1600); do
    printf '  F%s.DAT             0    08:00 am   06/01/95   File         N   N   N   Y\n' "$i"
  done
  printf '  SUB                   0    08:00 am   06/01/95   Directory    N   N   N   N\n'
}

# many_files_folder FOLDER COUNT: FOLDER/SUB holding COUNT empty files,
# F0001.DAT on, all three of 1995-06-01 08:00, for an emulator to mount.
many_files_folder() {
  local i
  mkdir -p "$1/SUB"
  for i in $(seq -f '%04g' 1 "$2"); do : >"$1/SUB/F$i.DAT"; done
  touch -d '1995-06-01 08:00:00 UTC' "$1"/SUB/* "$1/SUB" "$1"
}

# many_files_lines COUNT: the lines of that SUB.
many_files_lines() {
  local i
  printf '  .                     0    08:00 am   06/01/95   Directory    N   N   N   N\n'
  printf '  ..                    0    08:00 am   06/01/95   Directory    N   N   N   N\n'
  for i in $(seq -f '%04g' 1 "$1"); do
    printf '  F%s.DAT             0    08:00 am   06/01/95   File         N   N   N   Y\n' "$i"
  done
}

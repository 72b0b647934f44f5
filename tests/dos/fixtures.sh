# The FAT images the DOS tests list, built with mtools; sourced by the tests.
# DOSBox 0.74 reports an image entry's creation time where DOS reports the
# time of its last change. mcopy -m gives both the file's modification time,
# so the times below hold in either emulator; a fixture built otherwise
# would test the emulator, not filvane.

at() { touch -d "$1 UTC" "$2"; }

# worked_example_image IMAGE FOLDER: the kinds of entries of the worked
# example, with the label WORKDISK dated 1993-07-04 10:20:00.
worked_example_image() {
  local f=$2
  mkdir -p "$f/TOOLS"
  truncate -s 47845 "$f/LETTER.TXT"; at '1992-05-20 09:41:06' "$f/LETTER.TXT"
  truncate -s 33430 "$f/HIDDEN.SYS"; at '1991-04-09 05:00:00' "$f/HIDDEN.SYS"
  truncate -s 12 "$f/NEWYEAR.TXT"; at '2000-01-01 00:05:00' "$f/NEWYEAR.TXT"
  truncate -s 1234567 "$f/BIG.DAT"; at '1992-11-30 23:59:58' "$f/BIG.DAT"
  truncate -s 3 "$f/FIRST.TXT"; at '1980-01-01 00:00:00' "$f/FIRST.TXT"
  truncate -s 4 "$f/LAST.TXT"; at '2107-12-31 23:59:58' "$f/LAST.TXT"
  truncate -s 8 "$f/TOOLS/INNER.DAT"; at '1994-02-03 04:05:06' "$f/TOOLS/INNER.DAT"
  at '1992-03-14 13:45:22' "$f/TOOLS"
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

# SPDX-License-Identifier: MIT
# The worked example's files as the tests of filvane.exe under wine and of
# filvane.com on DOS, and the release check, list them (its entries as
# worked_example.h gives them to the tests of the listing); sourced by them:
#   source worked_example.sh

# at TIME PATH: PATH's time of last change, TIME in UTC (a link's own).
at() { touch -h -d "$1 UTC" "$2"; }

# worked_example_files FOLDER BIG_SIZE: in FOLDER, LETTER.TXT, HIDDEN.SYS,
# NEWYEAR.TXT, BIG.DAT of BIG_SIZE bytes and TOOLS, which holds INNER.DAT,
# each of its size and time; each host gives them their attributes and the
# label, and a BIG.DAT past 4 GiB where its disk holds one.
worked_example_files() {
  mkdir -p "$1/TOOLS"
  truncate -s 47845 "$1/LETTER.TXT"; at '1992-05-20 09:41:06' "$1/LETTER.TXT"
  truncate -s 33430 "$1/HIDDEN.SYS"; at '1991-04-09 05:00:00' "$1/HIDDEN.SYS"
  truncate -s 12 "$1/NEWYEAR.TXT"; at '2000-01-01 00:05:00' "$1/NEWYEAR.TXT"
  truncate -s "$2" "$1/BIG.DAT"; at '1992-11-30 23:59:58' "$1/BIG.DAT"
  truncate -s 8 "$1/TOOLS/INNER.DAT"; at '1994-02-03 04:05:06' "$1/TOOLS/INNER.DAT"
  at '1992-03-14 13:45:22' "$1/TOOLS"
}

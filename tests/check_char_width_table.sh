#!/bin/sh
# Fails when listing/char_width_table.inc is not what tools/gen_char_width.py
# writes from the Unicode data of the version the table names (a table edited
# by hand, or a generator changed and not run). Skips, with status 77, where
# python3 or the data of that version is not installed.
#   check_char_width_table.sh PYTHON [UNICODE_DIRECTORY]
set -eu
python=$1
data=${2:-/usr/share/unicode}
root=$(dirname "$0")/..
table=$root/listing/char_width_table.inc
wanted=$(sed -n '1s/.* from Unicode \([0-9.]*\);.*/\1/p' "$table")
if [ ! -f "$data/PropList.txt" ]; then
  echo "no Unicode data in $data (Debian's unicode-data package)"
  exit 77
fi
installed=$(sed -n '1s/^# PropList-\([0-9.]*\)\.txt.*/\1/p' "$data/PropList.txt")
if [ "$installed" != "$wanted" ]; then
  echo "the table is of Unicode $wanted, the data in $data of $installed"
  exit 77
fi
generated=$("$python" "$root/tools/gen_char_width.py" "$data")
if [ "$generated" != "$(cat "$table")" ]; then
  echo "listing/char_width_table.inc is not what tools/gen_char_width.py writes from $data:"
  printf '%s\n' "$generated" | diff "$table" - | head -20
  exit 1
fi
echo "the table is what the generator writes from Unicode $installed"

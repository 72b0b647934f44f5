#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bytes of a DOS program from its entry point FIRST to LAST (two symbols) are 8086
# code: decoded by objdump as 8086 instructions, none of them carries an
# operand- or address-size prefix (66h, 67h) or has an opcode that came with
# the 80186 or later (0Fh, 60h-6Fh, C0h, C1h, C8h, C9h).
#   check_8086_code.sh PROGRAM_ELF FIRST LAST
set -u
elf=$1
from=$2
to=$3
address() { nm "$elf" | sed -n "s/^\([0-9a-f]*\) [A-Za-z] $1\$/\1/p"; }
first=$(address "$from")
last=$(address "$to")
if [ -z "$first" ] || [ -z "$last" ] || [ $((0x$first)) -ge $((0x$last)) ]; then
  echo "FAILED: $elf has no code from $from to $to"
  exit 1
fi
# The program starts at FIRST.
entry=$(objdump -f "$elf" | sed -n 's/^start address 0x0*\([0-9a-f]*\)$/\1/p')
if [ $((0x${entry:-0})) -ne $((0x$first)) ]; then
  echo "FAILED: $elf starts at ${entry:-?}, not at $from"
  exit 1
fi
# One line per instruction: its address, then its bytes (an instruction too
# long for one line goes on in a line of bytes alone, which cannot start one).
instructions=$(objdump -d -m i8086 --start-address=0x$first --stop-address=0x$last "$elf" |
  sed -n 's/^ *\([0-9a-f]*\):\t\([0-9a-f ]*\)\t.*/\1 \2/p')
count=0
bad=
while read -r at bytes; do
  [ -n "$at" ] || continue
  count=$((count + 1))
  set -- $bytes
  # Past the prefixes an 8086 has: LOCK, REP, and the four segment overrides.
  while [ $# -gt 1 ] && [[ $1 =~ ^(f0|f2|f3|26|2e|36|3e)$ ]]; do shift; done
  if [[ $1 =~ ^(0f|6[0-9a-f]|c0|c1|c8|c9)$ ]]; then
    bad="$bad
  $at: $bytes"
  fi
done <<<"$instructions"
if [ -n "$bad" ]; then
  echo "FAILED: $elf, $from to $to: not 8086 code:$bad"
  exit 1
fi
echo "$elf: $count instructions from $from to $to, all 8086 code"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when a document quotes a figure of the POSIX search's tuning that
# host/posix/tuning.h does not hold. A figure is quoted by the name of its
# constant in parentheses right after it, line ends counting as blanks:
#   FIGURE [UNIT] [WORD] (`NAME`)
# FIGURE is a plain number, its thousands separated by commas or not (1,024
# or 1024); UNIT is KiB (the figure times 1024, for a constant in bytes,
# whose name ends in _BYTES) or µs (times 1000, for one in nanoseconds,
# _NS); WORD is at most one lower-case word ("1,024 entries (`WINDOW`)").
# Each quote becomes a static_assert compiled against the header, so that a
# constant written as an expression needs no reading here, and a name the
# header does not define fails to compile. It fails too where a constant of
# the header stands in parentheses after no figure of these forms ("seven
# helpers (`AHEAD_HELPERS`)"), where one is named in backquotes but never
# quoted with its figure, and where the documents quote no figure at all.
#   check_performance_figures.sh CXX DOCUMENT...  (documents relative to the project's root)
set -eu
cxx=$1
shift
cd "$(dirname "$0")/.."
header=host/posix/tuning.h
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
LC_ALL=C
export LC_ALL

# The names the header defines, for the checks that a name quoted after no
# figure, or named without one, is one of its constants.
names=$(sed -n 's/^[a-z ]*constexpr [^=]* \([A-Z][A-Z0-9_]*\) *=.*/\1/p' "$header" | tr '\n' ' ')
if [ -z "$names" ]; then
  echo "$header defines no constants that this check can see"
  exit 1
fi

status=0
printf '#include "%s"\n' "$header" >"$work/figures.cc"
for document in "$@"; do
  awk -v document="$document" -v names="$names" -v header="$header" -v asserts="$work/figures.cc" \
      -v count="$work/count" '
    { line_start[NR] = length(text) + 1; line = $0
      sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line); gsub(/[ \t]+/, " ", line)
      text = text line " " }
    function line_of(position,    n) {
      for (n = NR; n > 1 && line_start[n] > position; n--) {}
      return n
    }
    function fail(position, message) {
      printf "%s:%d: %s\n", document, line_of(position), message
      failed = 1
    }
    END {
      split(names, list, " ")
      for (n in list) constant[list[n]] = 1
      quotes = 0
      rest = text; offset = 0
      while (match(rest, /\(`[A-Z][A-Z0-9_]*`\)/)) {
        position = offset + RSTART
        name = substr(rest, RSTART + 2, RLENGTH - 4)
        before = substr(text, position > 80 ? position - 80 : 1, position > 80 ? 80 : position - 1)
        offset += RSTART + RLENGTH - 1
        rest = substr(rest, RSTART + RLENGTH)
        if (!sub(/ $/, "", before)) before = ""
        if (match(before, / [a-z][a-z-]*$/)) before = substr(before, 1, RSTART - 1)
        unit = ""
        if (match(before, / KiB$/)) unit = "KiB"
        else if (match(before, / \302\265s$/)) unit = "us"
        if (unit != "") before = substr(before, 1, RSTART - 1)
        figure = ""
        if (match(before, /[0-9][0-9,]*$/) && substr(before, RSTART - 1, 1) !~ /[.]/) {
          figure = substr(before, RSTART)
          if (figure !~ /^[0-9]+$/ && figure !~ /^[0-9][0-9]?[0-9]?(,[0-9][0-9][0-9])+$/) figure = ""
        }
        if (figure == "") {
          # A name of the header after no figure is a figure written so
          # that it cannot be checked; any other capitals are no quote.
          if (name in constant) fail(position, "`" name "` follows no figure of the forms FIGURE [KiB|µs] [WORD]")
          continue
        }
        quotes++
        quoted[name] = 1
        value = figure; gsub(/,/, "", value)
        if (unit == "KiB") {
          if (name !~ /_BYTES$/) fail(position, "`" name "` is quoted in KiB but is no count of bytes (_BYTES)")
          value = value " * 1024"
        } else if (unit == "us") {
          if (name !~ /_NS$/) fail(position, "`" name "` is quoted in µs but is no time in nanoseconds (_NS)")
          value = value " * 1000"
        }
        shown = figure (unit == "KiB" ? " KiB" : unit == "us" ? " \302\265s" : "")
        printf "static_assert(%s == %s, \"%s:%d: %s (`%s`) is not what %s holds\");\n",
               name, value, document, line_of(position), shown, name, header >> asserts
      }
      rest = text; offset = 0
      while (match(rest, /`[A-Z][A-Z0-9_]*`/)) {
        position = offset + RSTART
        name = substr(rest, RSTART + 1, RLENGTH - 2)
        offset += RSTART + RLENGTH - 1
        rest = substr(rest, RSTART + RLENGTH)
        if ((name in constant) && !(name in quoted) && !(name in reported)) {
          fail(position, "`" name "` is named in this document but never quoted with its figure")
          reported[name] = 1
        }
      }
      printf "%d\n", quotes >> count
      exit failed
    }' "$document" || status=1
done

quotes=$(awk '{ n += $1 } END { print n + 0 }' "$work/count" 2>/dev/null || echo 0)
if [ "$quotes" -eq 0 ]; then
  echo "$* quote no figure of $header: nothing was checked"
  exit 1
fi
if ! "$cxx" -std=c++17 -fsyntax-only -I. -x c++ "$work/figures.cc" >"$work/errors" 2>&1; then
  echo "figures quoted that $header does not hold:"
  sed "s|$work/||" "$work/errors"
  status=1
fi
[ "$status" -eq 0 ] && echo "$quotes figures quoted in $* are those of $header"
exit "$status"

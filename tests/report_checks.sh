# SPDX-License-Identifier: MIT
# What the tests of filvane.exe under wine and of filvane.com in DOSBox,
# DOSBox-X and FreeDOS expect of every report, with CR LF as both hosts end
# lines, and how they judge a run and count their checks. Sourced with the
# version that the banner shows, the major.minor of project(VERSION):
#   source report_checks.sh VERSION
if [[ ! ${1:-} =~ ^[0-9]+\.[0-9]+$ ]]; then
  echo "report_checks.sh: the banner's version is major.minor, not '${1:-}'"
  exit 1
fi
banner="  Filvane $1 - directory lister"
rule='  ----------------------------------------------------------------------------'

passed=0
failed=0
verdict() {  # NAME PROBLEM: the check passes when PROBLEM is empty
  if [ -z "$2" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: $2"
  fi
}
# checks_total: the counts, and the script's status: whether every check passed.
checks_total() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

crlf() { sed 's/$/\r/'; }
# report_lines TOTAL: the report of the entry lines on standard input.
report_lines() {
  printf '%s\r\n\r\n\r\n' "$banner"
  printf '  FILE               SIZE      TIME       DATE     KIND        RDO HID SYS ARC\r\n'
  printf '%s\r\n' "$rule"
  crlf
  printf '%s\r\n' "$rule"
  printf '  Total Bytes This File/Directory(s)   %8s\r\n\r\n' "$1"
}
syntax_message() {
  printf '  SYNTAX: FILVANE <wildfilespec>\r\n  SYNTAX: FILVANE <singlefile>  \r\n%s' "$banner"
}

# run_problems STATUS EXPECTED_STATUS REPORT_FILE EXPECTED_REPORT_FILE
# ERRORS_FILE EXPECTED_ERRORS STREAM: what a run got wrong, nothing when it
# got all right: its status, its report byte for byte, and what its error
# stream (STREAM, as the host calls it) carried, byte for byte the text
# EXPECTED_ERRORS.
run_problems() {
  local problem=
  [ "$1" = "$2" ] || problem="; status '$1', not $2"
  cmp -s "$3" "$4" || problem="$problem; the report differs:$(diff "$4" "$3" 2>&1 | cat -A | head -20)"
  cmp -s "$5" <(printf '%s' "$6") ||
    problem="$problem; $7 holds '$(cat -A "$5" 2>&1)', not '$(printf '%s' "$6" | cat -A)'"
  printf '%s' "${problem#; }"
}

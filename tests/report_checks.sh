# SPDX-License-Identifier: MIT
# How the tests of filvane.exe under wine and of filvane.com in DOSBox,
# DOSBox-X and FreeDOS judge a run and count their checks, with the report
# they expect of it (report_text.sh, sourced here with the banner's VERSION):
#   source report_checks.sh VERSION
source "$(dirname "${BASH_SOURCE[0]}")/report_text.sh" "$1"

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

# SPDX-License-Identifier: MIT
# What the DOS tests expect of filvane.com beyond the report that every host
# prints (report_checks.sh, sourced here with the banner's VERSION), and how
# they read what a batch left behind; sourced by the tests of each DOS host:
#   source expected_text.sh VERSION
source "$(dirname "${BASH_SOURCE[0]}")/../report_checks.sh" "$1"

report() { report_lines "$@"; }
syntax() { syntax_message; }
# guard_line PARAGRAPHS: what GUARD.COM writes when all is as it was.
guard_line() {
  echo "GUARD.COM: the program ran in a block of ${1}h paragraphs; the guard after it, the chain of memory control blocks and the vectors of interrupts 23h and 24h are intact"
}
# batch_status FILE: the status that the batch's "echo N> FILE" left.
batch_status() { tr -d ' \r\n' <"$1" 2>/dev/null; }
# batch_run_problems STATUS_FILE REPORT_FILE HANDLE_2_FILE EXPECTED_STATUS
# EXPECTED_REPORT_FILE [ERROR_LINE]: run_problems for a run that a batch
# left in files; handle 2 holds the line, with CR LF, or nothing.
batch_run_problems() {
  local lines=
  [ -z "${6:-}" ] || lines=$6$'\r\n'
  run_problems "$(batch_status "$1")" "$4" "$2" "$5" "$3" "$lines" 'handle 2'
}

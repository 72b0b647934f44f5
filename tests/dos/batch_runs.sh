# SPDX-License-Identifier: MIT
# How the DOS tests run filvane.com from a batch file and judge what the
# batch left behind, beyond the report that every host prints
# (report_checks.sh, sourced here with the banner's VERSION); sourced by the
# tests of each DOS host:
#   source batch_runs.sh VERSION
source "$(dirname "${BASH_SOURCE[0]}")/../report_checks.sh" "$1"

# link_symbol COM SYMBOL: SYMBOL's value, in decimal, in the link of COM
# (the .elf beside it).
link_symbol() { printf '%d' "0x$(nm "${1%.com}.elf" | sed -n "s/ [A-Za-z] $2\$//p")"; }
# program_paragraphs_hex COM: the memory COM needs, PSP included, in
# paragraphs of four hex digits, as GUARD.COM takes it.
program_paragraphs_hex() { printf '%04X' "$(link_symbol "$1" __program_paragraphs)"; }

# launch_line DRIVE NAME ARGUMENTS: the batch line, without its line end,
# that runs FILVANE.COM with ARGUMENTS through LAUNCH.COM, the report into
# DRIVE:\NAME.OUT and handle 2 into DRIVE:\NAME.ERR. The redirection before
# the arguments: an odd number of quotes before "> FILE" would swallow it.
launch_line() { printf 'LAUNCH.COM %s:\\%s.ERR FILVANE.COM > %s:\\%s.OUT %s' "$1" "$2" "$1" "$2" "$3"; }
# status_lines DRIVE NAME [LEVEL...]: the batch lines that leave the status
# of the command before them in DRIVE:\NAME.ST: the first LEVEL (255 2 1)
# that it reaches, or 0.
status_lines() {
  local drive=$1 name=$2 levels=("${@:3}") level
  [ ${#levels[@]} -gt 0 ] || levels=(255 2 1)
  for level in "${levels[@]}"; do
    printf 'if errorlevel %s echo %s> %s:\\%s.ST\r\nif errorlevel %s goto %s_done\r\n' \
      "$level" "$level" "$drive" "$name" "$level" "$name"
  done
  printf 'echo 0> %s:\\%s.ST\r\n:%s_done\r\n' "$drive" "$name" "$name"
}
# case_lines DRIVE NAME ARGUMENTS: a case's lines, its launch_line and its
# status_lines.
case_lines() {
  launch_line "$@"
  printf '\r\n'
  status_lines "$1" "$2"
}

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

# The texts the DOS tests expect of filvane.com, and how they count their
# checks; sourced by the tests of each DOS host.

passed=0
failed=0
verdict() {  # NAME PROBLEM
  if [ -z "$2" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: $2"
  fi
}

crlf() { sed 's/$/\r/'; }
# report_lines TOTAL: the report of the entry lines on standard input, with CR LF.
report_lines() {
  printf '  Filvane 1.0 - directory lister\r\n\r\n\r\n'
  printf '  FILE               SIZE      TIME       DATE     KIND        RDO HID SYS ARC\r\n'
  printf '  ----------------------------------------------------------------------------\r\n'
  crlf
  printf '  ----------------------------------------------------------------------------\r\n'
  printf '  Total Bytes This File/Directory(s)   %8s\r\n\r\n' "$1"
}
syntax_message() {
  printf '  SYNTAX: FILVANE <wildfilespec>\r\n  SYNTAX: FILVANE <singlefile>  \r\n  Filvane 1.0 - directory lister'
}
report() { report_lines "$@"; }
syntax() { syntax_message; }

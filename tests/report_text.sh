# SPDX-License-Identifier: MIT
# The report's fixed lines and the syntax message as filvane.exe under wine
# and filvane.com on DOS write them, with CR LF as both hosts end lines;
# sourced by their tests and the release check with the version that the
# banner shows, the major.minor of project(VERSION):
#   source report_text.sh VERSION
if [[ ! ${1:-} =~ ^[0-9]+\.[0-9]+$ ]]; then
  echo "report_text.sh: the banner's version is major.minor, not '${1:-}'"
  exit 1
fi
banner="  Filvane $1 - directory lister"
heading='  FILE               SIZE      TIME       DATE     KIND        RDO HID SYS ARC'
rule='  ----------------------------------------------------------------------------'
# The total line's words, before the number.
total_words='  Total Bytes This File/Directory(s)'

crlf() { sed 's/$/\r/'; }
# report_lines TOTAL: the report of the entry lines on standard input.
report_lines() {
  printf '%s\r\n\r\n\r\n%s\r\n%s\r\n' "$banner" "$heading" "$rule"
  crlf
  printf '%s\r\n%s   %8s\r\n\r\n' "$rule" "$total_words" "$1"
}
syntax_message() {
  printf '  SYNTAX: FILVANE <wildfilespec>\r\n  SYNTAX: FILVANE <singlefile>  \r\n%s' "$banner"
}

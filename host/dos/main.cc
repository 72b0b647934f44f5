// SPDX-License-Identifier: MIT
// The filvane command on MS-DOS: lists the directory entries matching the
// first argument of the command tail, a file specification. start.S calls
// dos_main and ends the process with the status it returns.
#include <cstdint>
#include <cstring>

#include "host/dos/command_tail.h"
#include "host/dos/critical_error.h"
#include "host/dos/ctrl_c.h"
#include "host/dos/find_dos.h"
#include "host/dos/output_dos.h"
#include "host/host.h"

namespace {

// A few KiB: code, data and stack share the segment's 64 KiB.
char report_buffer[2048];
ArgumentVector arguments;

// A critical error answered Ignore: DOS went on as if the sector had been
// read or written, so what the run listed or wrote after it may be cut
// short, lost or made up. Told last, it makes the run incomplete. The
// syntax message ends inside a line, which a terminal shared with the
// error line would run on from, where no line on the search followed it.
ExitStatus told_of_ignored_errors(const HostOutput& output, const SearchOutcome& outcome, ExitStatus status) {
  const std::uint8_t ignored = dos_take_ignored_critical_errors();
  if (ignored == 0) return status;
  if (status == EXIT_SYNTAX && outcome.end == SearchEnd::nothing_more && output.errors_share_terminal) {
    output.write_errors(output.context, "\n", 1);
  }
  const char* const what = ignored == IGNORED_READ    ? "filvane: a read error was ignored"
                           : ignored == IGNORED_WRITE ? "filvane: a write error was ignored"
                                                      : "filvane: a read error and a write error were ignored";
  const char tail[] = ": the report may be incomplete or wrong\n";
  output.write_errors(output.context, what, std::strlen(what));
  output.write_errors(output.context, tail, sizeof tail - 1);
  return EXIT_INCOMPLETE;
}

}  // namespace

extern "C" int dos_main() {
  dos_catch_ctrl_c();
  dos_catch_critical_errors();
  // The command tail in the program segment prefix: its length at 80h, its
  // bytes from 81h.
  const auto* tail_length = reinterpret_cast<const volatile unsigned char*>(0x80);
  const auto* tail = reinterpret_cast<const char*>(0x81);
  parse_command_tail(tail, *tail_length, arguments);
  DosSearchContext search = {};
  const HostOutput output = dos_output(report_buffer, sizeof report_buffer);
  // No count of further arguments: DOS's shells expand no pattern, so a
  // second word was typed as one and is ignored, as it always was.
  const ExitStatus status = run_listing(arguments.arguments[0], dos_directory_search(search), output);
  return told_of_ignored_errors(output, search.outcome, status);
}

// SPDX-License-Identifier: MIT
// The filvane command on MS-DOS: lists the directory entries matching the
// first argument of the command tail, a file specification. start.S calls
// dos_main and ends the process with the status it returns.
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
  return run_listing(arguments.arguments[0], dos_directory_search(search), output);
}

// SPDX-License-Identifier: MIT
// The filvane command on Windows: lists the directory entries matching the
// first argument, a file specification.
#include <cstdlib>
#include <cwchar>

#include "host/host.h"
#include "host/windows/find_windows.h"
#include "host/windows/output_windows.h"
#include "host/windows/utf16.h"

// The runtime would otherwise expand wildcards in the arguments itself: the
// file specification must arrive as typed.
extern "C" {
int _dowildcard = 0;
}

namespace {

char report_buffer[64 * 1024];

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* argument = argc > 1 ? argv[1] : L"";
  const std::size_t units = std::wcslen(argument);
  char* file_spec = static_cast<char*>(std::malloc(units * 3 + 1));
  if (file_spec == nullptr) return EXIT_INCOMPLETE;
  // An unpaired surrogate, which a name may hold, is kept: as a '?' it would match any character.
  file_spec[utf16_to_utf8(reinterpret_cast<const char16_t*>(argument), units, file_spec, UnpairedSurrogate::kept)] =
      '\0';
  WindowsSearchContext search = {};
  WindowsOutput streams = {};
  const HostOutput output = windows_output(streams, report_buffer, sizeof report_buffer);
  // cmd and PowerShell expand no pattern, but a POSIX shell on Windows (MSYS, Cygwin) does.
  const ExitStatus status = run_listing(file_spec, windows_directory_search(search), output, argc > 2 ? argc - 2 : 0);
  std::free(file_spec);
  return status;
}

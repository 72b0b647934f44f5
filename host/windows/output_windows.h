// SPDX-License-Identifier: MIT
// Standard output and standard error on Windows, as the listing writes them:
// every line feed goes out as CR LF; to a file or a pipe the bytes are
// UTF-8, to a console the text goes through WriteConsoleW, so that names
// show whatever the console's code page.
#pragma once

#include <cstddef>

#include "host/host.h"

struct WindowsStream {
  void* handle;
  bool console;
  unsigned char pending[4];  // the start of a UTF-8 sequence that a write cut off, for a console
  std::size_t pending_length;
};

struct WindowsOutput {
  WindowsStream report;
  WindowsStream errors;
  char message[256];  // the text of the latest error, once asked for
};

HostOutput windows_output(WindowsOutput& streams, char* buffer, std::size_t buffer_bytes);

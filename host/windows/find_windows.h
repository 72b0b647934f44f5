// The Windows search as the start-up and the tests reach it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "host/windows/windows_calls.h"

// What a search tells besides its results, kept by the caller for the run.
struct WindowsSearchLog {
  const WindowsCalls* calls;   // the system calls the search makes
  bool started;                // the latest find_first delivered an entry
  std::uint32_t error;         // the host's error behind the latest failure
  char reason[256];            // its text, once asked for
};

// The listing's view of the search over `calls`, telling through `log`.
DirectorySearch windows_directory_search(WindowsSearchLog& log, const WindowsCalls& calls = host_windows_calls());

// SPDX-License-Identifier: MIT
// The Windows search as the start-up and the tests reach it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "host/windows/windows_calls.h"

// The search's context, kept by the caller for the run: the system calls it
// makes, and the outcome of the latest search with the room for its reason.
struct WindowsSearchContext {
  const WindowsCalls* calls;
  SearchOutcome outcome;
  char reason[256];
};

// The listing's view of the search over `calls`.
DirectorySearch windows_directory_search(WindowsSearchContext& context,
                                         const WindowsCalls& calls = host_windows_calls());

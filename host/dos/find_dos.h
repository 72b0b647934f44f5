// The MS-DOS search as the start-up reaches it.
#pragma once

#include "host/host.h"

struct DosSearchLog {
  bool started;  // the latest find_first delivered an entry
};

DirectorySearch dos_directory_search(DosSearchLog& log);

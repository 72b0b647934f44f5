// The MS-DOS search as the start-up reaches it.
#pragma once

#include "host/host.h"

// The search's context, kept by the caller for the run: the outcome of the latest search.
struct DosSearchContext {
  SearchOutcome outcome;
};

DirectorySearch dos_directory_search(DosSearchContext& context);

// SPDX-License-Identifier: MIT
// The MS-DOS search as the start-up reaches it.
#pragma once

#include "host/host.h"

// The search's context, kept by the caller for the run: the outcome of the
// latest search, and how far it has read.
struct DosSearchContext {
  SearchOutcome outcome;
  // The entries DOS has given since find_first, those passed over included,
  // and the most the directory can hold: DOS reads a directory whose chain
  // of clusters loops round and round, and never says "no more files".
  std::uint32_t entries_given;
  std::uint32_t entries_most;
};

DirectorySearch dos_directory_search(DosSearchContext& context);

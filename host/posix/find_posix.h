// SPDX-License-Identifier: MIT
// find_first and find_next on POSIX hosts, as the start-up and the tests
// reach them: the context the search tells its outcome in, and its tuning
// and directory access chosen by the caller.
#pragma once

#include <cstdint>

#include "host/host.h"

#include "host/posix/system/directory_access.h"
#include "host/posix/tuning.h"

// The search's context, kept by the caller for the run: how to search, and
// the outcome of the latest search with the room for its texts.
struct PosixSearchContext {
  SearchTuning tuning;
  const DirectoryAccess* access;
  SearchOutcome outcome;
  char reason[128];
  // The first entry that could not be looked at: its name whole, up to the
  // longest a path may be (4,095 bytes; FUSE allows names of 1,024), and cut
  // beyond, where no call could look it up by name anyway.
  char undescribed_name[4096];
  char undescribed_reason[128];
};

DirectorySearch posix_directory_search(PosixSearchContext& context,
                                       const SearchTuning& tuning = default_search_tuning(),
                                       const DirectoryAccess& access = host_directory_access());

// SPDX-License-Identifier: MIT
// Describing a directory's entries ahead of the listing: the caller reads
// the names and gets the entries in the order the directory yields them,
// while helper threads describe the ones after it in a window of WINDOW
// entries. When describing is seen to wait, more helpers start, beyond the
// CPUs: the window stays the same. Only the caller's thread calls these
// functions; the helpers are the source's own.
#pragma once

#include <cstdint>

#include "host/posix/source/entry_source.h"
#include "host/posix/tuning.h"

struct DescribeAhead;

// The helpers a reading starts with: up to `helpers`, once the tuning's
// helpers_after matching entries wait, and up to `waiting_helpers` once
// describing waits, at once when `waits` says it does already; each at
// most HELPERS_MAX.
struct AheadHelpers {
  int helpers = 0;
  int waiting_helpers = 0;
  bool waits = false;
};

// Reads the open directory of `input` from where it stands, its describes
// timed by the tuning's clock source and its pool's sleeps told to its
// before_sleep (both of its seams). 0 or ENOMEM.
int open_describe_ahead(const SourceInput& input, const SearchTuning& tuning, const AheadHelpers& helpers,
                        DescribeAhead** ahead);
// 0 with the next entry; READ_END after the last; after a failed read, once
// the entries read before it are delivered, its error. Once told to stop
// reading: READ_END too once the entries read are delivered, the directory
// standing at the name after them.
int describe_ahead_next(DescribeAhead* ahead, DescribedEntry* entry);
// Whether some thread's clock has judged a group of describes in which
// describing did not wait, since the last in which it did.
bool describe_ahead_sees_work(const DescribeAhead* ahead);
// Entries handed out so far.
std::uint64_t describe_ahead_delivered(const DescribeAhead* ahead);
// From now on no name is read into the window.
void describe_ahead_stop_reading(DescribeAhead* ahead);
// Whether the directory's names were read to their end (or to a failed read).
bool describe_ahead_read_to_end(const DescribeAhead* ahead);
// Stops the helpers and frees the source.
void close_describe_ahead(DescribeAhead* ahead);

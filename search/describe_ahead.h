// Reading a directory and describing its matching entries ahead of the
// listing: the caller gets the entries one by one in the order the directory
// yields them, while helper threads describe the ones after it in a bounded
// window. Without helpers the caller describes each entry itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/dir_reader.h"
#include "search/entry_stat.h"

struct SearchTuning {
  int helper_threads;            // threads that describe entries besides the caller
  std::size_t helpers_after;     // start them once this many matching entries wait
};

// Helpers for the CPUs this process may run on: none on a single CPU.
SearchTuning default_search_tuning();

struct AheadEntry {
  const char* name;
  std::size_t name_length;
  EntryKind dirent_kind;  // the kind as the directory tells it
  StatOutcome outcome;    // never `vanished`: those are left out
  EntryStat stat;         // when `described`
};

struct DescribeAhead;

// Takes over the directory; null when memory runs out (the directory is then
// closed). The pattern must outlive the search.
DescribeAhead* describe_ahead_open(DirReader* directory, const char* pattern, std::size_t pattern_length,
                                   const SearchTuning& tuning);
// 0 with the next entry (its name valid until the next call); -1 at the end
// of the entries; after a failed read of the directory, once the entries read
// before it are delivered, its errno.
int describe_ahead_next(DescribeAhead* ahead, AheadEntry* entry);
// Stops the helpers, closes the directory and frees the window.
void describe_ahead_close(DescribeAhead* ahead);

// Describing a directory's entries ahead of the listing: the caller gets the
// entries one by one in the order its source of names yields them, while
// helper threads describe the ones after it in a bounded window. Without
// helpers the caller describes each entry itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/posix/directory_access.h"

// How a directory is read.
enum class ReadingWay : std::uint8_t {
  chosen,     // by ranges where the directory allows it and there are helpers enough, else from start to end
  from_start, // from start to end, the helpers describing ahead
  by_ranges,  // by ranges of name hashes where the directory allows it, whatever the helpers
};

struct SearchTuning {
  int helper_threads;            // threads that describe entries besides the caller
  std::size_t helpers_after;     // start them once this many matching entries wait
  ReadingWay way = ReadingWay::chosen;
  std::size_t range_bytes = 256 * 1024;  // the memory one range read ahead may take at most
};

// Helpers for the CPUs this process may run on: none on a single CPU.
SearchTuning default_search_tuning();

// The names to describe, in the order they are to be delivered: `next`
// gives 0 with a name, -1 at the end, or the error of a failed read.
struct NameSource {
  void* context;
  int (*next)(void* context, DirName* name);
};

struct AheadEntry {
  const char* name;
  std::size_t name_length;
  EntryKind dirent_kind;  // the kind as the directory tells it
  int error;              // 0 when described; else why it could not be (never ENOENT: those are left out)
  EntryStat stat;         // when described
};

struct DescribeAhead;

// Describes the names of `names`, entries of the open directory; null when
// memory runs out. The directory and the source must outlive it.
DescribeAhead* describe_ahead_open(const DirectoryAccess& access, OpenDirectory* directory, NameSource names,
                                   const SearchTuning& tuning);
// 0 with the next entry (its name valid until the next call); -1 at the end
// of the names; after a failed read, once the names read before it are
// delivered, its error.
int describe_ahead_next(DescribeAhead* ahead, AheadEntry* entry);
// Stops the helpers and frees the window.
void describe_ahead_close(DescribeAhead* ahead);

// SPDX-License-Identifier: MIT
// What every way of reading a directory gives and takes, its one hand-over
// of an entry and its one loop: the names of an open directory that match
// the pattern, each described, in the order one read from start to end
// yields them, those gone since the directory was read left out. reading.h
// owns every way and names each (DirectoryReading::Mode); helpers
// describing ahead of one reader are describe_ahead.h, ranges of name
// hashes read at once read_ranges.h.
#pragma once

#include <limits.h>

#include <cerrno>
#include <cstddef>

#include "host/posix/system/directory_access.h"
#include "search/wildcard.h"

// The room a way keeps for one name of its own: the longest that most file
// systems allow. A longer name (a FUSE or network mount may allow 1,024
// bytes and more) is kept in room of another kind, which each way says.
#ifdef NAME_MAX
constexpr std::size_t NAME_BYTES = NAME_MAX + 1;
#else
constexpr std::size_t NAME_BYTES = 256;
#endif

inline bool fits_own_room(std::size_t name_length) { return name_length < NAME_BYTES; }

struct DescribedEntry {
  const char* name;  // valid until the next call for an entry, or the reading's close
  std::size_t name_length;
  EntryKind dirent_kind;  // the kind as the directory tells it
  int error;              // 0 when described; else why it could not be (never ENOENT: those are left out)
  EntryStat stat;         // when described
};

// What every way reads: the directory and the access (which the caller
// keeps open for the reading's life), and the pattern the names must match.
struct SourceInput {
  const DirectoryAccess* access;
  OpenDirectory* directory;
  const WildcardPattern* pattern;
};

// Whether an entry whose describe failed with `error` is gone since the
// directory was read: such an entry is left out.
inline bool gone_since_read(int error) { return error == ENOENT; }

// Hands an entry over to the caller, the same for every way: `name` stays
// where the way keeps it, valid as DescribedEntry says.
inline void hand_over(DescribedEntry* entry, const char* name, std::size_t name_length, EntryKind dirent_kind,
                      int error, const EntryStat& stat) {
  entry->name = name;
  entry->name_length = name_length;
  entry->dirent_kind = dirent_kind;
  entry->error = error;
  entry->stat = stat;
}

// The one loop that reads names: `read(&name)` until one matches `pattern`;
// 0 with it, else the read's end or error.
template <typename Read>
int next_matching(const WildcardPattern& pattern, DirName* name, Read read) {
  for (;;) {
    const int result = read(name);
    if (result != 0) return result;
    if (wildcard_matches(pattern, name->name, name->length)) return 0;
  }
}

// The same, each match described by `describe(name, stat)` at once: 0 with
// the first one still there in `entry`, else the read's end or error.
template <typename Read, typename Describe>
int next_described(const WildcardPattern& pattern, DescribedEntry* entry, Read read, Describe describe) {
  for (;;) {
    DirName name;
    const int result = next_matching(pattern, &name, read);
    if (result != 0) return result;
    EntryStat stat{};
    const int error = describe(name.name, &stat);
    if (gone_since_read(error)) continue;
    hand_over(entry, name.name, name.length, name.kind, error, stat);
    return 0;
  }
}

// The same, reading the directory of `input` from where it stands.
template <typename Describe>
int read_next_described(const SourceInput& input, DescribedEntry* entry, Describe describe) {
  const DirectoryAccess& access = *input.access;
  return next_described(
      *input.pattern, entry, [&](DirName* name) { return access.read(access.context, input.directory, name); },
      describe);
}

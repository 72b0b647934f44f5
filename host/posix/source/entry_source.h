// The one source of described entries that the search delivers from: the
// names of an open directory that match the pattern, each described, in
// the order one read from start to end yields them, those gone since the
// directory was read left out. Three ways of reading give it: one name at a
// time with no threads (entry_source_sequential.cc), helpers describing
// ahead of one reader (describe_ahead.cc) and ranges of name hashes read at
// once (read_ranges.cc); source_choice.cc picks one.
#pragma once

#include <cerrno>
#include <cstddef>

#include "host/posix/system/directory_access.h"
#include "search/wildcard.h"

struct DescribedEntry {
  const char* name;  // valid until the next call
  std::size_t name_length;
  EntryKind dirent_kind;  // the kind as the directory tells it
  int error;              // 0 when described; else why it could not be (never ENOENT: those are left out)
  EntryStat stat;         // when described
};

// What a source's `next` gives, besides 0, READ_END and errno values, before
// it delivered anything, when the directory cannot be read its way after all:
// read it again from its start, from start to end.
constexpr int READ_AGAIN_FROM_START = -2;

// What every source reads: the directory and the access (which the caller
// keeps open for the source's life), and the pattern the names must match.
struct SourceInput {
  const DirectoryAccess* access;
  OpenDirectory* directory;
  const WildcardPattern* pattern;
};

struct EntrySource {
  void* state;
  // 0 with the next entry; READ_END after the last; after a failed read,
  // once the entries read before it are delivered, its error.
  int (*next)(void* state, DescribedEntry* entry);
  // Stops what the source started and frees it.
  void (*close)(void* state);
};

// Reads and describes one name at a time, with no threads. 0 or ENOMEM.
int open_sequential_source(const SourceInput& input, EntrySource* source);

// The sources' one loop that reads a name at a time: names are read by
// `read(&name)` until one matches `pattern` and is still there when
// `describe(name, stat)` describes it; 0 with it in `entry`, else the
// read's end or error.
template <typename Read, typename Describe>
int next_described(const WildcardPattern& pattern, DescribedEntry* entry, Read read, Describe describe) {
  for (;;) {
    DirName name;
    const int result = read(&name);
    if (result != 0) return result;
    if (!wildcard_matches(pattern, name.name, name.length)) continue;
    entry->error = describe(name.name, &entry->stat);
    if (entry->error == ENOENT) continue;  // gone since the directory was read
    entry->name = name.name;
    entry->name_length = name.length;
    entry->dirent_kind = name.kind;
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

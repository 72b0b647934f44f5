// The POSIX search's one pipeline, from a file specification to entries in
// the record: the argument is split into directory and name part
// (search/posix_path.h), the pattern
// compiled once, and then the volume label, a name without wildcards looked
// up directly, or the entries of the source of described entries that
// source_choice.h picks for the directory (read, matched, described there),
// each delivered into the record here.
//
// Every call gives 0, an errno value, or READ_END when nothing more matches.
#pragma once

#include <cstddef>

#include "host/posix/system/directory_access.h"
#include "host/posix/source/source_choice.h"
#include "search/find_record.h"

struct PosixSearch;

// What a step of the search tells besides the entry it delivered.
struct SearchNotes {
  bool opened;  // the directory was opened: a failure since is one of reading it
  bool pattern_refused;  // the name part cannot be matched (too long): no directory was looked at
  // When the entry was delivered with zeros for a reason to be told (any but
  // the refusal of a directory that may be read but not searched): that
  // reason, else 0; and its name, whole.
  int undescribed_error;
  const char* undescribed_name;
  std::size_t undescribed_length;
};

// Starts the search for `file_spec` (NUL-terminated), its directory read
// through `access`, which must outlive it: 0 with the search, else nothing
// is kept. READ_END for an empty name part, which matches nothing.
int posix_search_open(const char* file_spec, const SearchTuning& tuning, const DirectoryAccess& access,
                      PosixSearch** search, SearchNotes* notes);
// Delivers the next entry into `record`.
int posix_search_next(PosixSearch* search, FindRecord& record, SearchNotes* notes);
void posix_search_close(PosixSearch* search);

// The POSIX search as the start-up and the tests reach it: with what it
// tells besides its results, and with its threading and its directory access
// chosen by the caller; find_first uses the defaults and tells nothing.
#pragma once

#include <cstdint>

#include "host/host.h"

#include "host/posix/directory_access.h"
#include "host/posix/source_choice.h"
#include "search/find_record.h"

// What a search tells besides its results, kept by the caller for the run.
struct SearchLog {
  bool opened;  // the latest search opened its directory: a failure since was one of reading it
  std::uint64_t undescribed;  // entries delivered with zeros, for a reason other than EACCES
  int undescribed_error;      // the reason of the first of them
  char undescribed_name[256];  // its name, cut to fit
};

// `log` may be null.
std::uint16_t find_first_with(const char* pattern, std::uint16_t attribute_mask, FindRecord& record,
                              const SearchTuning& tuning, const DirectoryAccess& access, SearchLog* log);
// Ends a search before its end, releasing what it holds.
void find_abandon(FindRecord& record);

// The listing's view of the search, telling through `log`.
DirectorySearch posix_directory_search(SearchLog& log);

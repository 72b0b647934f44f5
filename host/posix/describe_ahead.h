// Describing a directory's entries ahead of the listing: the caller reads
// the names and gets the entries in the order the directory yields them,
// while helper threads describe the ones after it in a bounded window.
#pragma once

#include <cstddef>

#include "host/posix/entry_source.h"
#include "host/posix/source_choice.h"

// A source with up to `helpers` helpers, started once the tuning's
// helpers_after matching entries wait. 0 or ENOMEM.
int open_describe_ahead(const SourceInput& input, int helpers, const SearchTuning& tuning, EntrySource* source);

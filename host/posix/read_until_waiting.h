// Reading a directory one name at a time with no threads, as on one CPU,
// until describing its entries is seen to wait (describe_waits.h): from the
// next entry on, helpers describe ahead of the reader, beyond the CPUs.
#pragma once

#include "host/posix/entry_source.h"

// A source that turns to describing ahead with up to `waiting_helpers`
// helpers once describing waits. 0 or ENOMEM.
int open_read_until_waiting(const SourceInput& input, int waiting_helpers, EntrySource* source);

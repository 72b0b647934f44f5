// Reading a directory one name at a time with no threads, as on one CPU,
// until describing its entries is seen to wait (describe_waits.h): from the
// next entry on, helpers describe ahead of the reader, beyond the CPUs. Once
// it no longer waits they end and the reader goes on alone; needed again,
// they stay for ever longer stretches (DEEP_AT_LEAST_AFTER_AN_END).
#pragma once

#include "host/posix/source/describe_clock.h"
#include "host/posix/source/entry_source.h"

// A source that turns to describing ahead with up to `waiting_helpers`
// helpers once describing waits, its describes timed by `clocks`. 0 or
// ENOMEM.
int open_read_until_waiting(const SourceInput& input, int waiting_helpers, const WaitClocks& clocks,
                            EntrySource* source);

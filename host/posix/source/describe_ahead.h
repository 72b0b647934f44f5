// Describing a directory's entries ahead of the listing: the caller reads
// the names and gets the entries in the order the directory yields them,
// while helper threads describe the ones after it in a bounded window. When
// describing is seen to wait, more helpers start, beyond the CPUs: the
// window stays the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/posix/source/describe_clock.h"
#include "host/posix/source/entry_source.h"
#include "host/posix/source/source_choice.h"

// Given by a source opened with no helpers and `waits`, once describing no
// longer waits, it has delivered `deep_at_least` entries and every entry read
// into its window is delivered: the directory goes on from the next name,
// which the source did not read.
constexpr int AHEAD_NO_LONGER_WAITS = -3;

// A source with up to `helpers` helpers, started once `helpers_after`
// matching entries wait, and up to `waiting_helpers` once describing waits
// (at once when `waits` says it does already); its describes timed by
// `clocks`; `before_sleep` as the tuning's. 0 or ENOMEM.
int open_describe_ahead(const SourceInput& input, int helpers, std::size_t helpers_after, int waiting_helpers,
                        bool waits, std::uint64_t deep_at_least, SleepHook before_sleep, const WaitClocks& clocks,
                        EntrySource* source);

// Reading a directory whose names come in the order of their hashes (an
// indexed ext4 directory) in many small ranges of them at once: each range
// is read and described whole by one thread, with a directory stream of its
// own, and the ranges are delivered strictly in order, so the caller gets the
// entries exactly as one read from start to end would give them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/posix/source/entry_source.h"
#include "host/posix/source/source_choice.h"

// Reads the open directory of `input` (which the caller's thread reads its
// ranges with; each helper opens it again through it), of about `entries`
// entries, in `ranges` ranges (a power of two), with up to `helpers` helpers, tuned by `tuning` (its
// range_bytes, caller_yields and before_sleep). 0, ENOMEM, or the error of
// opening the directory again. A range that needs more than range_bytes is
// read again as it is delivered. Its `next` gives
// READ_AGAIN_FROM_START when the directory cannot be read by ranges after
// all (a range could not be sought, or the directory stopped yielding its
// names by their hashes, as ext4 does when it finds its index damaged).
int open_range_reading(const SourceInput& input, std::uint64_t entries, std::uint64_t ranges, int helpers,
                       const SearchTuning& tuning, EntrySource* source);

// SPDX-License-Identifier: MIT
// Reading a directory whose names come in the order of their hashes (an
// indexed ext4 directory) in many small ranges of them at once: each range
// is read and described whole by one thread, with a directory stream of its
// own, and the ranges are delivered strictly in order, so the caller gets the
// entries exactly as one read from start to end would give them. Only the
// caller's thread calls these functions; the helpers are the reading's own.
#pragma once

#include <cstdint>

#include "host/posix/source/entry_source.h"
#include "host/posix/tuning.h"

struct RangeReading;

// What range_reading_next gives, before it delivered anything, when the
// directory cannot be read by ranges after all (a range could not be
// sought, or the directory stopped yielding its names by their hashes, as
// ext4 does when it finds its index damaged): it is to be read again from
// its start, from start to end. Never an errno value, nor READ_END.
constexpr int NOT_BY_RANGES = -2;

// What range_reading_next gives, once it delivered entries, when the range
// after them cannot be sought (the directory refuses the seek, as ext4 does
// past a damaged part of its index, or no new open file of it can be had):
// the directory is to be read on one name at a time from where that range
// begins (range_reading_stopped_at), as from start to end it would be read
// there. Never an errno value, nor READ_END.
constexpr int READ_ON_FROM_HERE = -4;

// Reads the open directory of `input` (which the caller's thread reads its
// ranges with; each helper opens it again through it), of about `entries`
// entries, in `ranges` ranges (a power of two), with up to `helpers`
// helpers (at most HELPERS_MAX), tuned by `tuning` (its range_bytes,
// caller_yields, and the before_sleep of its seams). 0, ENOMEM, or the
// error of opening the directory again. A range that needs more than
// range_bytes is read again as it is delivered.
int open_range_reading(const SourceInput& input, std::uint64_t entries, std::uint64_t ranges, int helpers,
                       const SearchTuning& tuning, RangeReading** reading);
// 0 with the next entry; READ_END after the last; after a failed read, once
// the entries read before it are delivered, its error; or NOT_BY_RANGES, or
// READ_ON_FROM_HERE.
int range_reading_next(RangeReading* reading, DescribedEntry* entry);
// After NOT_BY_RANGES: where the directory stopped yielding its names by
// their hashes while it was read (ext4 drops a damaged index as it meets
// it), the error of a range's failed read, else that its index is damaged,
// for the end of the reading from its start, which then finds every name by
// offsets; else 0.
int range_reading_damage(const RangeReading* reading);
// After READ_ON_FROM_HERE: the position, as `seek` takes it, where the names
// not yet delivered begin; every name read from the directory's start whose
// own position lies below it was delivered.
std::uint64_t range_reading_stopped_at(const RangeReading* reading);
// The helpers started; all of them work until told otherwise.
int range_reading_helpers(const RangeReading* reading);
// The entries described so far in ranges read ahead, by every thread: what
// they achieved, whether delivered yet or not.
std::uint64_t range_reading_described(const RangeReading* reading);
// Lets the first `count` helpers read ranges; the others sleep once done
// with the range they hold, until the count rises again. Whatever the count,
// the caller's thread reads the ranges that nobody took.
void range_reading_set_helpers(RangeReading* reading, int count);
// Helpers asleep because they are set aside, as of now.
int range_reading_helpers_set_aside(RangeReading* reading);
// Stops the helpers and frees the reading.
void close_range_reading(RangeReading* reading);

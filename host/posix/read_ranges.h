// Reading a directory whose positions are its name hashes (an indexed ext4
// directory) in many small ranges of them at once: each range is read and
// described whole by one thread, with a directory stream of its own, and
// the ranges are delivered strictly in order, so the caller gets the
// entries exactly as one read from start to end would give them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/posix/describe_ahead.h"
#include "host/posix/directory_access.h"

// Which names to keep.
struct NameFilter {
  void* context;
  bool (*keeps)(void* context, const char* name, std::size_t length);
};

struct RangeReading;

// Reading by ranges costs each thread more than reading from start to end
// with helpers that describe ahead (a seek makes the kernel hash a block's
// names again); it wins with this many helpers and more. Measured at a
// million entries: with 1 to 3 helpers it is 10 to 40% slower, with 5 it is
// 10% faster, with 14 twice as fast.
constexpr int RANGE_READING_HELPERS = 5;
// The most helpers that read ranges; more are not started.
constexpr int RANGE_HELPERS_MAX = 63;

// What read_ranges_next gives, before anything was delivered, when the
// directory cannot be read by ranges after all (a range could not be sought,
// or the directory stopped yielding its names by their hashes, as ext4 does
// when it finds its index damaged): read it from start to end instead.
constexpr int RANGES_READ_FROM_START = -2;

// Ranges for a hashed directory of `bytes`: a few hundred entries each; 0
// when the directory is too small to be worth it.
std::uint64_t ranges_for(std::uint64_t bytes);

// Reads the open `directory` (which the caller keeps, and which the caller's
// thread reads its ranges with; each helper opens it again through it) in
// `ranges` ranges with the helpers of `tuning`; null when memory runs out
// or the directory cannot be opened again through `directory`.
// `filter` and `directory` must outlive it. A range that needs more memory
// than it may take is read again as it is delivered.
RangeReading* read_ranges_open(const DirectoryAccess& access, OpenDirectory* directory, NameFilter filter,
                               std::uint64_t ranges, const SearchTuning& tuning);
// As describe_ahead_next: 0 with the next entry, -1 at the end, or the
// error of a failed read once the entries before it are delivered; or
// RANGES_READ_FROM_START.
int read_ranges_next(RangeReading* reading, AheadEntry* entry);
// Stops the helpers, closes their directories and frees the ranges.
void read_ranges_close(RangeReading* reading);

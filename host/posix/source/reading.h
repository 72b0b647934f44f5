// SPDX-License-Identifier: MIT
// The one owner of a directory's reading: it opens the directory's entries
// the way the tuning chooses, and makes every change of way itself: a
// directory that cannot be read by ranges after all is read again from its
// start; on one CPU, where describing is seen to wait, helpers start
// describing ahead of the reader from the next name, and end again once it
// no longer waits. Its user only asks for the next entry and closes it.
//
// Calls give 0, READ_END at the end, or an errno value (ENOMEM when memory
// runs out). A reading is used by one thread, its caller's; the helpers it
// starts are its own, and end when it closes. Reading by ranges, it sets how
// many of them work, step by step, by what they deliver (helper_count.h).
#pragma once

#include <cstdint>

#include "host/posix/source/describe_clock.h"
#include "host/posix/source/entry_source.h"
#include "host/posix/source/helper_count.h"
#include "host/posix/tuning.h"

struct DescribeAhead;
struct RangeReading;

// A reading's state: its own, to be reached only through the calls below.
struct DirectoryReading {
  // How it reads now, whatever way the tuning asked for (ReadingWay).
  enum class Mode : std::uint8_t {
    one_at_a_time,        // each name read and described in turn, no threads
    until_waiting,        // the same, timed, until describing waits
    ahead,                // helpers describe ahead of the reader
    ahead_while_waiting,  // started when describing waited, on one CPU: ends once it works
    ranges_at_once,       // ranges of name hashes at once
  };
  SourceInput input;
  const SearchTuning* tuning;  // the caller's, which outlives the reading
  Mode mode;
  DescribeAhead* ahead;
  RangeReading* ranges;
  DescribeClock clock;       // until_waiting's
  std::uint32_t ends;        // times the helpers that started on a wait were ended
  std::uint64_t skip_below;  // one_at_a_time's, read on after ranges: names below this position were delivered
  std::uint64_t read_to;     // the position of the name read next, while it skips
  int error_at_end;          // given for READ_END: a damage found by ranges before it read again from the start
  // by_ranges': the count of helpers at work, and the step being measured.
  HelperCount helper_count;
  std::uint64_t step_entries;       // delivered in the step
  std::uint64_t step_described_at;  // described in ranges as it began
  std::int64_t step_wall_ns;
  std::int64_t step_cpu_ns;
};

// Starts reading the open directory of `input` from its start, the way
// `tuning` says; the access, the directory and the tuning must outlive the
// reading. Short of memory for a way with helpers, it reads one name at a
// time, which needs none.
void open_reading(DirectoryReading& reading, const SourceInput& input, const SearchTuning& tuning);
// 0 with the next entry (valid until the next call or the close); READ_END
// after the last; after a failed read, once the entries read before it are
// delivered, its error.
int reading_next(DirectoryReading& reading, DescribedEntry* entry);
// Stops what the reading started and frees it.
void close_reading(DirectoryReading& reading);

// Ranges for a hashed directory of about `entries` entries: a power of two
// of about ENTRIES_PER_RANGE entries each; 0 when the directory is too small
// to be worth it (fewer than RANGES_AT_LEAST).
std::uint64_t ranges_for(std::uint64_t entries);

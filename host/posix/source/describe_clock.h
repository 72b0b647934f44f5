// SPDX-License-Identifier: MIT
// The describe clock: noticing that describing entries waits rather than
// works, as on a network or FUSE mount. A sample of describes is timed by
// the wall clock alone, which costs next to nothing; once one of them takes
// long, the describes (or the samples) right after it are timed closely
// too, by whether the thread slept in each (a voluntary context switch;
// being preempted is not sleeping). Its figures are in tuning.h. A thread
// keeps a clock of its own; nothing here is shared. Its time and its sleeps
// come from a clock source: the system's, or a test's.
#pragma once

#include <cstdint>

#include "host/posix/system/directory_access.h"
#include "host/posix/tuning.h"

// What describes are timed by: the monotonic clock, in nanoseconds, and the
// voluntary context switches of the calling thread so far. The system's own
// (system_clock_source); a test gives clocks that its describes advance, so
// that waits cost no real sleep. Both are called by every describing thread
// at once.
struct ClockSource {
  std::int64_t (*now_ns)();
  long (*sleeps)();
};

const ClockSource& system_clock_source();
// The tuning's clock source, or the system's where it names none.
inline const ClockSource& clock_source_of(const SearchTuning& tuning) {
  return tuning.seams.clock_source != nullptr ? *tuning.seams.clock_source : system_clock_source();
}

struct DescribeClock {
  const ClockSource* clocks;
  std::uint32_t describes;      // described by this thread
  std::uint32_t unsampled;      // its first describes, which are not timed
  std::uint32_t samples;        // timed closely in the group being judged
  std::uint32_t slept_samples;  // of those, the ones that slept
  std::int64_t slept_ns;        // the time of the group's describes that slept
  std::int64_t worked_ns;       // the time of those that did not
  std::uint32_t worked_groups;  // groups judged since describing was last seen to wait, in which it did not
  bool close;                   // a sample took long: the samples are timed closely
  bool waits;     // in the last group judged most describes slept, and slept longer than the others worked
  bool in_a_row;  // after a long sample, the describes that follow it are the group judged
};

// A clock that times none of its first `unsampled` describes (a helper's:
// new_helper_clock). `in_a_row`: once a sample takes long, the next
// SAMPLES_JUDGED describes are all timed, so that a wait is judged on the
// describes around it, not on ones SAMPLE_EVERY apart, which fall in a wait
// that comes and goes about as often as not; else the next SAMPLES_JUDGED
// samples are. Judged in a row, a cold disk is seen to wait where it reads
// a run of blocks of inodes, as at its start.
inline DescribeClock new_describe_clock(const ClockSource& clocks, std::uint32_t unsampled = 0, bool in_a_row = true) {
  return DescribeClock{&clocks, 0, unsampled, 0, 0, 0, 0, 0, false, false, in_a_row};
}

// A helper's clock, which times none of its first HELPER_UNTIMED_FIRST describes.
inline DescribeClock new_helper_clock(const ClockSource& clocks) {
  return new_describe_clock(clocks, HELPER_UNTIMED_FIRST);
}

// access.describe, timed when it falls in the sample; sets clock.waits while
// describing is seen to wait (SAMPLES_JUDGED), and counts the groups in
// which it no longer does.
int clocked_describe(DescribeClock& clock, const DirectoryAccess& access, OpenDirectory* directory, const char* name,
                     EntryStat* entry);

// Noticing that describing entries waits rather than works, as on a network
// or FUSE mount: a sample of describes is timed by the wall clock alone, which
// costs next to nothing; once one of them takes long, the describes (or the
// samples) right after it are timed closely too, by whether the thread slept
// in each (a voluntary context switch; being preempted is not sleeping). A
// thread keeps a clock of its own; nothing here is shared.
#pragma once

#include <cstdint>

#include "host/posix/system/directory_access.h"

// Describes timed one at a time: the first SAMPLED_FIRST of a thread's, then
// one in SAMPLE_EVERY.
constexpr std::uint32_t SAMPLED_FIRST = 16;
constexpr std::uint32_t SAMPLE_EVERY = 64;
// Samples judged together.
constexpr std::uint32_t SAMPLES_JUDGED = 8;
// On one CPU, once the helpers have ended and describing waits again, they
// describe at least this many entries before they may end again, and twice
// as many after each further end. Where the waits come and go faster than a
// pool starts and ends (a server whose latency switches every 50 requests),
// each end left the reader alone in waits until it saw them again: without
// this, 20,000 entries whose waits switch every 25 describes started and
// ended the pool 22 to 25 times and left the reader 3.6 to 4.4 s of waits
// alone (describe_waits_test.cc). Staying deep for good instead cost a cold
// disk, which goes deep twice at its start, 18 s against 11 s on one CPU.
constexpr std::uint64_t DEEP_AT_LEAST_AFTER_AN_END = 4096;

// What describes are timed by: the monotonic clock, in nanoseconds, and the
// voluntary context switches of the calling thread so far. The system's own
// (system_wait_clocks); a test gives clocks that its describes advance, so
// that waits cost no real sleep.
struct WaitClocks {
  std::int64_t (*now_ns)();
  long (*sleeps)();
};

const WaitClocks& system_wait_clocks();

struct DescribeClock {
  const WaitClocks* clocks;
  std::uint32_t describes;      // described by this thread
  std::uint32_t unsampled;      // its first describes, which are not timed
  std::uint32_t samples;        // timed closely in the group being judged
  std::uint32_t slept_samples;  // of those, the ones that slept
  std::int64_t slept_ns;        // the time of the group's describes that slept
  std::int64_t worked_ns;       // the time of those that did not
  std::uint32_t worked_groups;  // groups judged since describing was last seen to wait, in which it did not
  bool close;                   // a sample took long: the samples are timed closely
  bool waits;                   // in the last group judged most describes slept, and slept longer than the others worked
  bool in_a_row;                // after a long sample, the describes that follow it are the group judged
};

// A thread just started times none of its first `unsampled` describes: in
// them it touches its stack for the first time, and a fault there can sleep
// behind another thread's start, which is no wait for the directory.
// `in_a_row`: once a sample takes long, the next SAMPLES_JUDGED describes are
// all timed, so that a wait is judged on the describes around it, not on
// ones 64 apart, which fall in a wait that comes and goes about as often as
// not; else the next SAMPLES_JUDGED samples are. Judged in a row, a cold disk
// is seen to wait where it reads a run of blocks of inodes, as at its start.
inline DescribeClock new_describe_clock(const WaitClocks& clocks, std::uint32_t unsampled = 0, bool in_a_row = true) {
  return DescribeClock{&clocks, 0, unsampled, 0, 0, 0, 0, 0, false, false, in_a_row};
}

// A helper's clock, which times none of its first HELPER_UNTIMED_FIRST
// describes (its first two claims of 8 entries).
constexpr std::uint32_t HELPER_UNTIMED_FIRST = 16;
inline DescribeClock new_helper_clock(const WaitClocks& clocks) {
  return new_describe_clock(clocks, HELPER_UNTIMED_FIRST);
}

// access.describe, timed when it falls in the sample; sets clock.waits while
// describing is seen to wait, and counts the groups in which it no longer
// does. A disk that sleeps now and then for a block of inodes, but mostly
// works, does not wait: more threads than CPUs would only take turns there.
int timed_describe(DescribeClock& clock, const DirectoryAccess& access, OpenDirectory* directory, const char* name,
                   EntryStat* entry);

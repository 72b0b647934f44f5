// Noticing that describing entries waits rather than works, as on a network
// or FUSE mount or a cold disk: a sample of describes is timed, each by the
// wall clock and by whether the thread slept in it (a voluntary context
// switch; being preempted is not sleeping). A thread keeps a clock of its
// own; nothing here is shared.
#pragma once

#include <cstdint>

#include "host/posix/directory_access.h"

// Describes timed one at a time: the first SAMPLED_FIRST of a thread's, then
// one in SAMPLE_EVERY.
constexpr std::uint32_t SAMPLED_FIRST = 16;
constexpr std::uint32_t SAMPLE_EVERY = 64;
// Samples judged together.
constexpr std::uint32_t SAMPLES_JUDGED = 8;

struct DescribeClock {
  std::uint32_t describes;      // described by this thread
  std::uint32_t unsampled;      // its first describes, which are not timed
  std::uint32_t samples;        // timed in the group being judged
  std::int64_t slept_ns;        // the time of the group's describes that slept
  std::int64_t worked_ns;       // the time of those that did not
  bool waits;                   // a group spent more time in describes that slept than in the others
};

// A thread just started times none of its first `unsampled` describes: in
// them it touches its stack for the first time, and a fault there can sleep
// behind another thread's start, which is no wait for the directory.
inline DescribeClock new_describe_clock(std::uint32_t unsampled = 0) {
  return DescribeClock{0, unsampled, 0, 0, 0, false};
}

// access.describe, timed when it falls in the sample; sets clock.waits once
// describing is seen to wait.
int timed_describe(DescribeClock& clock, const DirectoryAccess& access, OpenDirectory* directory, const char* name,
                   EntryStat* entry);

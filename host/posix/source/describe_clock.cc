// SPDX-License-Identifier: MIT
#include "host/posix/source/describe_clock.h"

#include <sys/resource.h>
#include <time.h>

namespace {

std::int64_t monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

long voluntary_switches() {
  struct rusage usage;
  return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nvcsw : 0;
}

constexpr ClockSource SYSTEM_CLOCK_SOURCE = {monotonic_ns, voluntary_switches};

// A group judged in a row after a long sample takes every describe; once
// describing waits, the one in SAMPLE_EVERY again.
bool sampled(const DescribeClock& clock, std::uint32_t describe) {
  if (describe < clock.unsampled) return false;
  return describe - clock.unsampled < SAMPLED_FIRST || describe % SAMPLE_EVERY == 0 ||
         (clock.in_a_row && clock.close && !clock.waits);
}

// Once a group of SAMPLES_JUDGED samples is full, it is judged.
void judge_if_full(DescribeClock& clock) {
  if (++clock.samples != SAMPLES_JUDGED) return;
  clock.waits = 2 * clock.slept_samples >= SAMPLES_JUDGED && clock.slept_ns > clock.worked_ns;
  clock.worked_groups = clock.waits ? 0 : clock.worked_groups + 1;
  // While describing waits, every sample is timed closely.
  clock.close = clock.waits;
  clock.samples = 0;
  clock.slept_samples = 0;
  clock.slept_ns = 0;
  clock.worked_ns = 0;
}

}  // namespace

const ClockSource& system_clock_source() { return SYSTEM_CLOCK_SOURCE; }

int clocked_describe(DescribeClock& clock, const DirectoryAccess& access, OpenDirectory* directory, const char* name,
                     EntryStat* entry) {
  if (!sampled(clock, clock.describes++)) return access.describe(access.context, directory, name, entry);
  const ClockSource& clocks = *clock.clocks;
  if (!clock.close) {
    // A describe that does not even take long cannot have waited long: the
    // wall clock alone tells, and costs no call into the system.
    const std::int64_t start = clocks.now_ns();
    const int error = access.describe(access.context, directory, name, entry);
    const std::int64_t took = clocks.now_ns() - start;
    // One that took long may have slept or been preempted: not told, it is
    // left out, and the samples after it are timed closely.
    if (took >= SLEPT_AT_LEAST_NS) {
      clock.close = true;
      return error;
    }
    clock.worked_ns += took;
    judge_if_full(clock);
    return error;
  }
  const long sleeps_before = clocks.sleeps();
  const std::int64_t start = clocks.now_ns();
  const int error = access.describe(access.context, directory, name, entry);
  const std::int64_t took = clocks.now_ns() - start;
  const bool slept = clocks.sleeps() != sleeps_before && took >= SLEPT_AT_LEAST_NS;
  (slept ? clock.slept_ns : clock.worked_ns) += took;
  clock.slept_samples += slept ? 1 : 0;
  judge_if_full(clock);
  return error;
}

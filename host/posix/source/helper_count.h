// SPDX-License-Identifier: MIT
// How many of a reading's helpers work, found as the reading goes: each step
// of HELPER_STEP_NS the owner measures the entries delivered and the CPU time
// all threads spent, and the count moves by a quarter of the threads where a
// probe of HELPER_JUDGED_STEPS steps shows that the rate follows it, against
// as many steps before it, else goes back. Plain figures in, a count out: no
// clock is read here.
#pragma once

#include <cstdint>

#include "host/posix/tuning.h"

// What one step measured, at the count that was at work all through it.
struct HelperStep {
  std::uint64_t entries;  // delivered in the step
  std::int64_t wall_ns;   // the step's length
  std::int64_t cpu_ns;    // CPU time of all the process's threads in the step
};

// Steps summed, judged as one.
struct HelperSteps {
  HelperStep steps[HELPER_JUDGED_STEPS];
  int filled;  // the latest are the first `filled`, in the order of a ring from `next`
  int next;
};

struct HelperCount {
  enum class Phase : std::uint8_t {
    holding,   // the count stands; a probe comes once `waited` reaches `wait` and `held` is full
    settling,  // the count just changed: the ranges in flight were read at the one before
    probing,   // `probe` fills, to be judged against `held`
  };
  int most;    // helpers started: the count lies in 0..most
  int count;   // helpers at work
  int before;  // the count held before the probe
  Phase phase;
  bool probe_down;   // the direction of the next probe
  HelperSteps held;  // the latest steps at the count held
  HelperSteps probe;
  double held_rate;  // entries per second, and CPU nanoseconds per entry, at the count held, as last judged
  double held_cost;
  int waited;  // steps held since the count last changed
  int wait;    // steps to hold before the next probe
};

// All `most` helpers at work; the first step, of threads starting and caches
// filling, is not judged.
HelperCount new_helper_count(int most);
// Judges one step and gives the count for the next.
int helper_count_step(HelperCount& count, const HelperStep& step);

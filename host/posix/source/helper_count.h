// SPDX-License-Identifier: MIT
// How many of a reading's helpers work, found as the reading goes: each step
// of HELPER_STEP_NS the owner measures the entries delivered and the CPU time
// all threads spent, and the count moves by a quarter of the threads where a
// probe shows that the rate follows it, else stays. Plain figures in, a
// count out: no clock is read here.
#pragma once

#include <cstdint>

// What one step measured, at the count that was at work all through it.
struct HelperStep {
  std::uint64_t entries;  // delivered in the step
  std::int64_t wall_ns;   // the step's length
  std::int64_t cpu_ns;    // CPU time of all the process's threads in the step
};

struct HelperCount {
  enum class Phase : std::uint8_t {
    starting,  // the first step, of threads starting and caches filling: not judged
    holding,   // the count stands; a probe comes once `waited` reaches `wait`
    settling,  // the count just changed: the ranges in flight were read at the one before
    probing,   // this step is judged against the last one held
  };
  int most;    // helpers started: the count lies in 0..most
  int count;   // helpers at work
  int before;  // the count held before the probe
  Phase phase;
  bool reverted;    // the count just went back: the next step held is the new reference
  bool probe_down;  // the direction of the next probe
  double held_rate;  // entries per second, and CPU nanoseconds per entry, at the count held
  double held_cost;
  int waited;  // steps held since the last probe
  int wait;    // steps to hold before the next
};

// All `most` helpers at work, a probe due after HELPER_PROBE_WAIT_FIRST steps.
HelperCount new_helper_count(int most);
// Judges one step and gives the count for the next.
int helper_count_step(HelperCount& count, const HelperStep& step);

// SPDX-License-Identifier: MIT
// How many of a reading's helpers work, found as the reading goes: each step
// of HELPER_STEP_NS the owner measures the entries described and the CPU
// time all threads spent, and the count moves where a probe shows that the
// rate follows it. A probe alternates the count held and the count probed,
// step by step in the order of HELPER_PROBE_ORDER, so that a rate that
// drifts along the directory weighs on both alike, and it is judged as soon
// as the steps so far tell the two apart. Plain figures in, a count out: no
// clock is read here.
#pragma once

#include <cstdint>

#include "host/posix/tuning.h"

// What one step measured, at the count that was at work all through it; or
// steps summed, as one long step.
struct HelperStep {
  std::uint64_t entries;  // described in the step
  std::int64_t wall_ns;   // the step's length
  std::int64_t cpu_ns;    // CPU time of all the process's threads in the step
};

struct HelperCount {
  enum class Phase : std::uint8_t {
    starting,  // the first step, of threads starting and caches filling, is not judged
    holding,   // the count stands; a probe comes once `waited` reaches `wait`
    probing,   // steps alternate between the count held and `probed`
  };
  int most;    // helpers started: the count lies in 0..most
  int count;   // helpers at work in the next step
  int held;    // the count held
  int probed;  // the count probed
  Phase phase;
  bool probe_down;     // the direction of the next probe
  int probes;          // probes started in the reading
  int paid_in_a_row;   // probes after the first that paid, one after another, the same way
  int at;              // steps of the probe so far
  HelperStep at_held;  // the probe's steps at each count
  HelperStep at_probed;
  HelperStep recent;  // the latest HELPER_RECENT_STEPS steps held, to see the machine change
  int recent_steps;
  double held_rate;        // entries per second at the count held, as last judged
  int waited;              // steps held since the count last changed or was judged
  int wait;                // steps to hold before the next probe
  std::uint64_t expected;  // entries the directory is thought to hold; 0: not known
  std::uint64_t done;      // entries described in the steps so far
};

// All `most` helpers at work, on a directory thought to hold `expected`
// entries (0: not known).
HelperCount new_helper_count(int most, std::uint64_t expected = 0);
// Judges one step and gives the count for the next.
int helper_count_step(HelperCount& count, const HelperStep& step);

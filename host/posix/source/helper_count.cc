// SPDX-License-Identifier: MIT
#include "host/posix/source/helper_count.h"

namespace {

using Phase = HelperCount::Phase;

void add(HelperSteps& steps, const HelperStep& step) {
  steps.steps[steps.next] = step;
  steps.next = (steps.next + 1) % HELPER_JUDGED_STEPS;
  if (steps.filled < HELPER_JUDGED_STEPS) ++steps.filled;
}

bool full(const HelperSteps& steps) { return steps.filled == HELPER_JUDGED_STEPS; }

// The steps' entries per second and CPU nanoseconds per entry, as of one step.
void rate_and_cost(const HelperSteps& steps, double* rate, double* cost) {
  double entries = 0;
  double wall = 0;
  double cpu = 0;
  for (int i = 0; i < steps.filled; ++i) {
    entries += static_cast<double>(steps.steps[i].entries);
    wall += static_cast<double>(steps.steps[i].wall_ns);
    cpu += static_cast<double>(steps.steps[i].cpu_ns);
  }
  *rate = entries * 1e9 / wall;
  *cost = cpu / entries;
}

// A quarter of the threads (the caller's included), at least one: a change
// the rate shows well past the noise where it follows the count.
int probe_step(int count) {
  const int step = (count + 1) / 4;
  return step < 1 ? 1 : step;
}

// Changes the count in the direction due, or the other at a bound.
void start_probe(HelperCount& count) {
  if (count.most == 0) return;
  if (count.count == 0) count.probe_down = false;
  if (count.count == count.most) count.probe_down = true;
  rate_and_cost(count.held, &count.held_rate, &count.held_cost);
  count.before = count.count;
  const int step = probe_step(count.count);
  count.count += count.probe_down ? -step : step;
  if (count.count < 0) count.count = 0;
  if (count.count > count.most) count.count = count.most;
  count.probe = HelperSteps{};
  count.phase = Phase::settling;
}

// The probe against the count held before it: kept where fewer helpers kept
// the rate at less CPU per entry (or raised it), or more raised it; else the
// count goes back, and the next probe waits twice as long.
void judge_probe(HelperCount& count) {
  double rate = 0;
  double cost = 0;
  rate_and_cost(count.probe, &rate, &cost);
  const bool faster = rate >= count.held_rate * (1 + HELPER_RATE_NOISE);
  const bool kept = rate >= count.held_rate * (1 - HELPER_RATE_NOISE);
  const bool cheaper = cost <= count.held_cost * (1 - HELPER_COST_NOISE);
  if (count.probe_down ? faster || (kept && cheaper) : faster) {
    count.held = count.probe;
    count.phase = Phase::holding;
    count.waited = 0;
    count.wait = HELPER_PROBE_WAIT_FIRST;
    // On in the same direction at once, unless at its bound; fewer helpers
    // that kept the rate within the noise are judged on against the rate
    // before them, so that such steps do not add up.
    const double best = rate > count.held_rate ? rate : count.held_rate;
    if (count.probe_down ? count.count > 0 : count.count < count.most) start_probe(count);
    if (count.phase == Phase::settling) count.held_rate = best;
    return;
  }
  count.count = count.before;
  count.probe_down = !count.probe_down;
  count.held = HelperSteps{};
  count.waited = 0;
  count.wait = count.wait * 2 > HELPER_PROBE_WAIT_MOST ? HELPER_PROBE_WAIT_MOST : count.wait * 2;
  count.phase = Phase::settling;
}

void hold(HelperCount& count, const HelperStep& step) {
  add(count.held, step);
  ++count.waited;
  if (!full(count.held)) return;
  double rate = 0;
  double cost = 0;
  rate_and_cost(count.held, &rate, &cost);
  // The first judged at this count: the one later steps are held against.
  if (count.waited == HELPER_JUDGED_STEPS) {
    count.held_rate = rate;
    count.held_cost = cost;
  }
  // The machine changed under the reading (another process took CPUs, or
  // gave them back; the disk's cache filled): probe again soon.
  if (rate > count.held_rate * (1 + HELPER_RATE_CHANGED) || rate < count.held_rate * (1 - HELPER_RATE_CHANGED)) {
    count.held_rate = rate;
    count.held_cost = cost;
    count.wait = HELPER_PROBE_WAIT_FIRST;
    count.waited = HELPER_JUDGED_STEPS;
  }
  if (count.waited >= count.wait) start_probe(count);
}

}  // namespace

HelperCount new_helper_count(int most) {
  HelperCount count{};
  count.most = most < 0 ? 0 : most;
  count.count = count.most;
  count.before = count.most;
  count.phase = Phase::settling;
  count.probe_down = true;
  count.wait = HELPER_PROBE_WAIT_FIRST;
  return count;
}

int helper_count_step(HelperCount& count, const HelperStep& step) {
  if (step.entries == 0 || step.wall_ns <= 0) return count.count;  // nothing to judge
  switch (count.phase) {
    case Phase::settling: count.phase = count.count == count.before ? Phase::holding : Phase::probing; break;
    case Phase::probing:
      add(count.probe, step);
      if (full(count.probe)) judge_probe(count);
      break;
    case Phase::holding: hold(count, step); break;
  }
  return count.count;
}

// SPDX-License-Identifier: MIT
#include "host/posix/source/helper_count.h"

#include "host/posix/tuning.h"

namespace {

using Phase = HelperCount::Phase;

// A quarter of the threads (the caller's included), at least one: a change
// the rate shows well past the noise where it follows the count.
int probe_step(int count) {
  const int step = (count + 1) / 4;
  return step < 1 ? 1 : step;
}

void hold(HelperCount& count, double rate, double cost) {
  count.held_rate = rate;
  count.held_cost = cost;
}

// Starts a probe where the bounds allow one, in the direction due, else the other.
void probe(HelperCount& count) {
  bool down = count.probe_down;
  if (count.count == 0) down = false;
  if (count.count == count.most) down = true;
  if (count.most == 0) return;
  count.before = count.count;
  count.probe_down = down;
  if (down) {
    count.count -= probe_step(count.count);
    if (count.count < 0) count.count = 0;
  } else {
    count.count += probe_step(count.count);
    if (count.count > count.most) count.count = count.most;
  }
  count.phase = Phase::settling;
}

// The probe's step against the count held before it: kept where fewer
// helpers kept the rate at less CPU per entry (or raised it), or more raised
// it; else the count goes back, and the next probe waits twice as long.
void judge_probe(HelperCount& count, double rate, double cost) {
  const bool faster = rate >= count.held_rate * (1 + HELPER_RATE_NOISE);
  const bool kept = rate >= count.held_rate * (1 - HELPER_RATE_NOISE);
  const bool cheaper = cost <= count.held_cost * (1 - HELPER_COST_NOISE);
  const bool better = count.probe_down ? faster || (kept && cheaper) : faster;
  if (better) {
    // Fewer helpers that kept the rate within the noise are judged on
    // against the rate before them, so that such steps do not add up.
    hold(count, rate > count.held_rate ? rate : count.held_rate, cost);
    count.wait = HELPER_PROBE_WAIT_FIRST;
    count.waited = 0;
    count.phase = Phase::holding;
    // On in the same direction at once, unless at its bound.
    if (count.probe_down ? count.count > 0 : count.count < count.most) probe(count);
    return;
  }
  count.count = count.before;
  count.probe_down = !count.probe_down;
  count.reverted = true;
  count.waited = 0;
  count.wait = count.wait * 2 > HELPER_PROBE_WAIT_MOST ? HELPER_PROBE_WAIT_MOST : count.wait * 2;
  count.phase = Phase::settling;
}

}  // namespace

HelperCount new_helper_count(int most) {
  HelperCount count{};
  count.most = most < 0 ? 0 : most;
  count.count = count.most;
  count.before = count.most;
  count.phase = Phase::starting;
  count.reverted = true;
  count.probe_down = true;
  count.wait = HELPER_PROBE_WAIT_FIRST;
  return count;
}

int helper_count_step(HelperCount& count, const HelperStep& step) {
  if (step.entries == 0 || step.wall_ns <= 0) return count.count;  // nothing to judge
  const double rate = static_cast<double>(step.entries) * 1e9 / static_cast<double>(step.wall_ns);
  const double cost = static_cast<double>(step.cpu_ns) / static_cast<double>(step.entries);
  switch (count.phase) {
    case Phase::starting:
    case Phase::settling:
      count.phase = count.phase == Phase::settling && !count.reverted ? Phase::probing : Phase::holding;
      break;
    case Phase::probing:
      judge_probe(count, rate, cost);
      break;
    case Phase::holding:
      if (count.reverted) {
        count.reverted = false;
        hold(count, rate, cost);
        break;
      }
      // The machine changed under the reading (another process took CPUs,
      // or gave them back; the disk's cache filled): probe again soon.
      if (rate > count.held_rate * (1 + HELPER_RATE_CHANGED) || rate < count.held_rate * (1 - HELPER_RATE_CHANGED)) {
        hold(count, rate, cost);
        count.waited = 0;
        count.wait = HELPER_PROBE_WAIT_FIRST;
        break;
      }
      if (++count.waited >= count.wait) {
        count.waited = 0;
        hold(count, rate, cost);
        probe(count);
      }
      break;
  }
  return count.count;
}

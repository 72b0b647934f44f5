// SPDX-License-Identifier: MIT
#include "host/posix/source/helper_count.h"

namespace {

using Phase = HelperCount::Phase;

void add(HelperStep& sum, const HelperStep& step) {
  sum.entries += step.entries;
  sum.wall_ns += step.wall_ns;
  sum.cpu_ns += step.cpu_ns;
}

double rate_of(const HelperStep& sum) {
  return static_cast<double>(sum.entries) * 1e9 / static_cast<double>(sum.wall_ns);
}

double cost_of(const HelperStep& sum) { return static_cast<double>(sum.cpu_ns) / static_cast<double>(sum.entries); }

// The move of a probe: half the threads (the caller's included) for the
// reading's first, which finds a count far past its best within a few
// steps; a quarter after it, at least one, twice as far for each probe
// before it that paid the same way in a row, so that a count far from its
// best gets there in a few probes.
int probe_step(const HelperCount& count) {
  const int threads = count.held + 1;
  if (count.probes == 0) return threads / 2 < 1 ? 1 : threads / 2;
  const int step = threads / 4 < 1 ? 1 : threads / 4;
  return step << (count.paid_in_a_row < 4 ? count.paid_in_a_row : 4);
}

void hold(HelperCount& count, int wait) {
  count.phase = Phase::holding;
  count.count = count.held;
  count.waited = 0;
  count.wait = wait;
  count.recent = HelperStep{};
  count.recent_steps = 0;
}

// Starts a probe in the direction due, or the other at a bound.
void start_probe(HelperCount& count) {
  if (count.most == 0) return;
  const bool down = count.held == 0 ? false : count.held == count.most ? true : count.probe_down;
  if (down != count.probe_down) count.paid_in_a_row = 0;
  count.probe_down = down;
  const int step = probe_step(count);
  int probed = count.held + (count.probe_down ? -step : step);
  if (probed < 0) probed = 0;
  if (probed > count.most) probed = count.most;
  count.probed = probed;
  ++count.probes;
  count.phase = Phase::probing;
  count.at = 0;
  count.at_held = HelperStep{};
  count.at_probed = HelperStep{};
  count.count = HELPER_PROBE_ORDER[0] ? count.probed : count.held;
}

// The probe's verdict once `at` steps are in, as many at each count (a step
// is never empty): +1 where the probed count does better, -1 where it does
// worse, 0 while the steps cannot tell. Fewer helpers do better where they
// keep the rate at less CPU per entry; more only where they raise it.
int verdict(const HelperCount& count) {
  const double rate = rate_of(count.at_probed) / rate_of(count.at_held);
  const double cost = cost_of(count.at_probed) / cost_of(count.at_held);
  const bool kept = rate >= 1 - HELPER_SAME_RATE;
  if (count.at < HELPER_PROBE_STEPS) {
    // Fewer that keep the rate at far less CPU per entry are told early too.
    const double apart = HELPER_TOLD_APART[count.at / 2 - 1];
    if (rate > 1 + apart || (count.probe_down && kept && cost < 1 - apart)) return 1;
    return rate < 1 - apart ? -1 : 0;
  }
  if (!count.probe_down) return rate > 1 + HELPER_MORE_PAY ? 1 : -1;
  return rate > 1 + HELPER_SAME_RATE || (kept && cost <= 1 - HELPER_SAME_COST) ? 1 : -1;
}

// A probe that paid is held, and the next goes on the same way at once; one
// that did not goes back, and the next, the other way, waits twice as long.
void judge(HelperCount& count, int verdict) {
  if (verdict > 0) {
    if (count.probes > 1) ++count.paid_in_a_row;
    count.held = count.probed;
    count.held_rate = rate_of(count.at_probed);
    hold(count, HELPER_PROBE_WAIT_FIRST);
    if (count.probe_down ? count.held > 0 : count.held < count.most) start_probe(count);
    return;
  }
  count.held_rate = rate_of(count.at_held);
  count.paid_in_a_row = 0;
  count.probe_down = !count.probe_down;
  const int wait = count.wait * 2 > HELPER_PROBE_WAIT_MOST ? HELPER_PROBE_WAIT_MOST : count.wait * 2;
  hold(count, wait);
}

void probe(HelperCount& count, const HelperStep& step) {
  add(HELPER_PROBE_ORDER[count.at] ? count.at_probed : count.at_held, step);
  ++count.at;
  const int told = count.at % 2 == 0 ? verdict(count) : 0;
  if (told != 0) {
    judge(count, told);
    return;
  }
  count.count = HELPER_PROBE_ORDER[count.at] ? count.probed : count.held;
}

// Whether a probe has time to pay for itself: the steps left at the rate of
// the last, by the directory's size, are at least HELPER_PROBE_PAYS_STEPS. A
// directory that turned out larger than thought is taken as large.
bool worth_probing(const HelperCount& count, const HelperStep& step) {
  if (count.expected == 0 || count.done >= count.expected) return true;
  return count.expected - count.done >= HELPER_PROBE_PAYS_STEPS * step.entries;
}

void keep_holding(HelperCount& count, const HelperStep& step) {
  ++count.waited;
  add(count.recent, step);
  if (++count.recent_steps == HELPER_RECENT_STEPS) {
    // The machine changed under the reading (another process took CPUs, or
    // gave them back; the disk's cache filled): probe again soon.
    const double rate = rate_of(count.recent);
    if (count.held_rate == 0) count.held_rate = rate;
    if (rate > count.held_rate * (1 + HELPER_RATE_CHANGED) || rate < count.held_rate * (1 - HELPER_RATE_CHANGED)) {
      count.held_rate = rate;
      count.wait = HELPER_PROBE_WAIT_FIRST;
      count.paid_in_a_row = 0;
    }
    count.recent = HelperStep{};
    count.recent_steps = 0;
  }
  if (count.waited >= count.wait && worth_probing(count, step)) start_probe(count);
}

}  // namespace

HelperCount new_helper_count(int most, std::uint64_t expected) {
  HelperCount count{};
  count.expected = expected;
  count.most = most < 0 ? 0 : most;
  count.count = count.most;
  count.held = count.most;
  count.probed = count.most;
  count.phase = Phase::starting;
  count.probe_down = true;
  count.wait = HELPER_PROBE_WAIT_FIRST;
  return count;
}

int helper_count_step(HelperCount& count, const HelperStep& step) {
  if (step.entries == 0 || step.wall_ns <= 0) return count.count;  // nothing to judge
  count.done += step.entries;
  switch (count.phase) {
    case Phase::starting: hold(count, HELPER_PROBE_WAIT_FIRST); break;
    case Phase::holding: keep_holding(count, step); break;
    case Phase::probing: probe(count, step); break;
  }
  return count.count;
}

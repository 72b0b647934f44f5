// SPDX-License-Identifier: MIT
// The count of helpers at work: as the controller decides it from the
// measurements of its steps (synthetic ones, of a machine whose rate and CPU
// per entry follow the count as each case says, never a time), what a
// reading by ranges gives under every change of it, and where the helpers
// set aside are meanwhile.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/posix/source/helper_count.h"
#include "host/posix/source/read_ranges.h"
#include "host/posix/source/reading.h"
#include "host/posix/tuning.h"
#include "search/wildcard.h"
#include "tests/posix/fake_directory.h"
#include "tests/posix/test_support.h"

namespace {

// A machine: the entries per second and the CPU nanoseconds per entry at a
// count of helpers, at step number `step`.
struct Machine {
  const char* name;
  double (*rate)(int helpers, int step);
  double (*cost)(int helpers, int step);
};

// Noise of a shared machine, within the thresholds: up and down by up to 4%
// (two steps differ by 8% at most), in a pattern that does not repeat within a probe.
double noise(int step) {
  static const double pattern[] = {1.0, 1.04, 0.97, 1.02, 0.96, 1.03, 0.98, 1.01, 0.965, 1.035, 0.99};
  return pattern[step % 11];
}

HelperStep step_of(const Machine& machine, int helpers, int step) {
  const double rate = machine.rate(helpers, step);
  const auto entries = static_cast<std::uint64_t>(rate * 0.02);
  return HelperStep{entries, 20 * 1000 * 1000,
                    static_cast<std::int64_t>(machine.cost(helpers, step) * static_cast<double>(entries))};
}

// Runs the controller over `steps` steps of `machine` with `most` helpers:
// the count after each step, and the probes started by then.
std::vector<int> counts_over(const Machine& machine, int most, int steps, std::vector<int>* probes = nullptr) {
  HelperCount count = new_helper_count(most);
  std::vector<int> counts;
  int helpers = most;
  for (int step = 0; step < steps; ++step) {
    helpers = helper_count_step(count, step_of(machine, helpers, step));
    counts.push_back(helpers);
    if (probes != nullptr) probes->push_back(count.probes);
  }
  return counts;
}

// A warm disk: every thread adds its share of the rate at the same cost.
double scaling_rate(int helpers, int step) { return 100000.0 * (helpers + 1) * noise(step); }
double same_cost(int, int step) { return 1500.0 * noise(step + 5); }
// Threads that only spin on the kernel's locks: the rate stands, the CPU per entry grows with them.
double flat_rate(int, int step) { return 500000.0 * noise(step); }
double spinning_cost(int helpers, int step) { return 2000.0 * (helpers + 1) * noise(step + 3); }
// A cold disk: the rate rises to 8 threads and falls a little past them.
double peaked_rate(int helpers, int step) {
  const int threads = helpers + 1;
  const double rate = threads <= 8 ? threads : 8 * (1 - 0.03 * (threads - 8));
  return 100000.0 * rate * noise(step);
}
// The peak at 8 threads on a rate that rises along the directory, by 3% a
// step, over stretches of 40 steps (names that cost less and less, then a
// clump of dear ones): steps after a change of count seem faster than those
// before it, whichever way it went.
double peaked_rising_rate(int helpers, int step) { return peaked_rate(helpers, step) * std::pow(1.03, step % 40); }
// The machine changes at step 60: spinning before, scaling after.
double spins_then_scales(int helpers, int step) {
  return step < 60 ? flat_rate(helpers, step) : scaling_rate(helpers, step);
}
double spin_cost_then_same(int helpers, int step) {
  return step < 60 ? spinning_cost(helpers, step) : same_cost(helpers, step);
}
// Nothing follows the count: rate and cost are noise alone.
double same_rate(int, int step) { return 400000.0 * noise(step); }

struct Case {
  Machine machine;
  int most;
  int steps;
  int low;  // the count it stood at most, over the second half of the steps, lies in low..high
  int high;
  int fewest;    // and never went below this
  double share;  // and delivered at least this share of what the best fixed count delivers over the same steps
};

// The entries the machine delivers over `steps` steps: at the counts the
// controller chose (each for the step after it), or at `fixed` all through.
double delivered(const Machine& machine, int most, const std::vector<int>& counts, int steps, int fixed = -1) {
  double entries = 0;
  for (int step = 0; step < steps; ++step) {
    const int count = fixed >= 0 ? fixed : step == 0 ? most : counts[static_cast<std::size_t>(step - 1)];
    entries += machine.rate(count, step);
  }
  return entries;
}

TEST(HelperCount, TheCountFollowsWhatTheHelpersAchieve) {
  // clang-format off
  const Case cases[] = {
      {{"rate flat while CPU grows: fewer, down to none", flat_rate, spinning_cost}, 14, 60, 0, 0, 0, 0.99},
      {{"every helper adds its share: all stay", scaling_rate, same_cost}, 14, 200, 14, 14, 7, 0.98},
      {{"noise within the thresholds alone: no change", same_rate, same_cost}, 14, 200, 14, 14, 7, 0.99},
      {{"a peak at 8 threads: near it", peaked_rate, spinning_cost}, 14, 200, 6, 8, 4, 0.97},
      {{"a peak at 8 threads, the rate rising along the directory: near it", peaked_rising_rate, spinning_cost},
       14, 200, 6, 8, 3, 0.95},
      {{"spinning, then scaling: back up to all", spins_then_scales, spin_cost_then_same}, 14, 200, 14, 14, 0, 0.80},
      {{"the deepest pool, spinning: down to none", flat_rate, spinning_cost}, HELPERS_MAX, 200, 0, 0, 0, 0.99},
      {{"one helper, spinning: none", flat_rate, spinning_cost}, 1, 40, 0, 0, 0, 0.99},
      {{"no helpers: none, whatever comes", scaling_rate, same_cost}, 0, 40, 0, 0, 0, 0.99},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine.name);
    const std::vector<int> counts = counts_over(c.machine, c.most, c.steps);
    int fewest = c.most;
    for (std::size_t step = 0; step < counts.size(); ++step) {
      const int count = counts[step];
      ASSERT_GE(count, 0) << "step " << step;
      ASSERT_LE(count, c.most) << "step " << step;
      if (count < fewest) fewest = count;
    }
    // Where it stood most over the second half: a probe may be under way at the end.
    std::vector<int> seen(static_cast<std::size_t>(c.most) + 1, 0);
    for (std::size_t step = counts.size() / 2; step < counts.size(); ++step)
      ++seen[static_cast<std::size_t>(counts[step])];
    int usual = 0;
    for (int n = 0; n <= c.most; ++n) {
      if (seen[static_cast<std::size_t>(n)] > seen[static_cast<std::size_t>(usual)]) usual = n;
    }
    EXPECT_GE(usual, c.low);
    EXPECT_LE(usual, c.high);
    EXPECT_GE(fewest, c.fewest);
    double best = 0;
    for (int fixed = 0; fixed <= c.most; ++fixed) {
      const double entries = delivered(c.machine, c.most, counts, c.steps, fixed);
      if (entries > best) best = entries;
    }
    EXPECT_GE(delivered(c.machine, c.most, counts, c.steps) / best, c.share);
  }
}

// Where the count stands and nothing changes, probes grow rarer and cost
// little: on a machine where every helper pays, each probe of fewer goes
// back, and the wait before the next doubles, from HELPER_PROBE_WAIT_FIRST
// steps to HELPER_PROBE_WAIT_MOST: over 400 steps 10 probes at most, of
// which 3 in the second half, and fewer than all at work in 5% of the
// steps at most.
TEST(HelperCount, ProbesThatDoNotPayComeRarer) {
  const Machine machine{"scaling", scaling_rate, same_cost};
  std::vector<int> probes;
  const std::vector<int> counts = counts_over(machine, 14, 400, &probes);
  EXPECT_LE(probes[399], 10);
  EXPECT_LE(probes[399] - probes[199], 3);
  EXPECT_GE(probes[399] - probes[199], 1);  // a count that stands is probed still
  int fewer = 0;
  for (const int count : counts) fewer += count < 14 ? 1 : 0;
  EXPECT_LE(fewer, 20);
  // The first step, of threads starting, is never judged: no change before the first probe.
  for (int step = 0; step < HELPER_PROBE_WAIT_FIRST; ++step) EXPECT_EQ(counts[static_cast<std::size_t>(step)], 14);
}

// A probe is made only where the directory's size leaves it the steps to
// pay for itself, and a directory larger than its size said is probed as
// any: steps of 10,000 entries on a machine whose rate stands whatever the
// count, the CPU per entry growing with it.
TEST(HelperCount, OnlyADirectoryWithStepsLeftIsProbed) {
  struct Row {
    std::uint64_t expected;
    int first_probe;  // the step after which the count first changes, or -1
  };
  const Row rows[] = {
      {0, HELPER_PROBE_WAIT_FIRST},            // size not known
      {100 * 10000, HELPER_PROBE_WAIT_FIRST},  // long enough
      // Just long enough, after the first two steps; one entry less, and it
      // is probed once it has turned out larger than said.
      {(HELPER_PROBE_PAYS_STEPS + 2) * 10000, HELPER_PROBE_WAIT_FIRST},
      {(HELPER_PROBE_PAYS_STEPS + 2) * 10000 - 1, HELPER_PROBE_PAYS_STEPS + 1},
      {5 * 10000, 4},  // a warm million, as short
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    HelperCount count = new_helper_count(14, row.expected);
    int first = -1;
    int helpers = 14;
    for (int step = 0; step < 40 && first < 0; ++step) {
      helpers = helper_count_step(
          count, HelperStep{10000, 20 * 1000 * 1000, static_cast<std::int64_t>(2000.0 * (helpers + 1) * 10000)});
      if (helpers != 14) first = step;
    }
    EXPECT_EQ(first, row.first_probe);
  }
}

// A step that delivered nothing, or took no time, changes nothing.
TEST(HelperCount, AnEmptyStepIsNotJudged) {
  HelperCount count = new_helper_count(14);
  for (int step = 0; step < 100; ++step) {
    EXPECT_EQ(helper_count_step(count, HelperStep{0, 20000000, 1000}), 14);
    EXPECT_EQ(helper_count_step(count, HelperStep{1000, 0, 1000}), 14);
  }
}

// What a reading gave: each entry's name, size and error, and its end.
struct Listed {
  std::vector<std::string> lines;
  int end;
};

// The counts a test sets, step by step, whatever the controller chose:
// `counts` in turn; empty, the controller's own.
struct Schedule {
  std::vector<int> counts;
  std::size_t step = 0;
  int most_seen = -1;  // the most the reading said it has
  bool round = true;   // round and round; else the last stays
  static int choose(void* context, int chosen, int most) {
    auto* schedule = static_cast<Schedule*>(context);
    schedule->most_seen = most;
    if (schedule->counts.empty()) return chosen;
    const std::size_t step = schedule->step++;
    const std::size_t size = schedule->counts.size();
    return schedule->counts[schedule->round ? step % size : step < size ? step : size - 1];
  }
};

// Reads the fake's "d" whole with `tuning`; `each` is called after every entry.
template <typename Each>
Listed list_whole(FakeDirectory& directory, const SearchTuning& tuning, Each each) {
  const DirectoryAccess access = directory.access();
  OpenDirectory* opened = nullptr;
  EXPECT_EQ(access.open(access.context, "d", &opened), 0);
  WildcardPattern* pattern = nullptr;
  EXPECT_EQ(compile_wildcard("*", 1, &pattern), 0);
  Listed listed{{}, 0};
  DirectoryReading reading;
  open_reading(reading, SourceInput{&access, opened, pattern}, tuning);
  DescribedEntry entry;
  while ((listed.end = reading_next(reading, &entry)) == 0) {
    // A stat that could not be had says nothing.
    listed.lines.push_back(
        std::string(entry.name, entry.name_length) + " " +
        (entry.error == 0 ? std::to_string(entry.stat.size) : "error " + std::to_string(entry.error)));
    each(reading);
  }
  each(reading);
  close_reading(reading);
  free_wildcard(pattern);
  access.close(access.context, opened);
  return listed;
}

// `count` entries of sizes of their own, spread evenly over the hashes, a few failing to be described.
std::vector<FakeEntry> hashed_entries(std::uint64_t count) {
  std::vector<FakeEntry> entries;
  for (std::uint64_t i = 0; i < count; ++i) {
    entries.push_back({"n" + std::to_string(i), EntryKind::regular, i % 97 == 5 ? EACCES : 0, i * 7,
                       (i + 1) * (END_OF_HASHES / (count + 2))});
  }
  return entries;
}

// Whatever count works, and however often it changes (by the controller on
// steps of a few entries, or forced: to none, to all, up and down), the
// entries come as one name at a time gives them.
TEST(HelperCount, ByRangesTheReportIsOneReadsWhateverCountWorks) {
  FakeDirectory alone;
  alone.hashed = true;
  alone.entries = hashed_entries(12000);
  const Listed expected = list_whole(alone, SearchTuning{0, 0, ReadingWay::from_start}, [](DirectoryReading&) {});
  ASSERT_EQ(expected.end, READ_END);
  ASSERT_EQ(expected.lines.size(), 12000u);
  for (int helpers : {0, 5, 14, HELPERS_MAX}) {
    const std::vector<std::vector<int>> schedules = {
        {},   // the controller's
        {0},  // none from the first step
        {helpers, 0, helpers / 2, 1, helpers, 3, 0, 0, helpers - 1},
        {1, 2, 3, 5, 8, 13, 21, 34, 55, 63, 34, 21, 13, 8, 5, 3, 2, 1, 0},
    };
    for (std::size_t s = 0; s < schedules.size(); ++s) {
      for (std::uint64_t step_entries : {std::uint64_t{1}, std::uint64_t{97}, std::uint64_t{700}}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers, schedule " + std::to_string(s) + ", steps of " +
                     std::to_string(step_entries));
        FakeDirectory directory;
        directory.hashed = true;
        directory.entries = alone.entries;
        Schedule schedule{schedules[s]};
        SearchTuning tuning{helpers, 0, ReadingWay::by_ranges};
        tuning.seams.helper_count = HelperCountHook{Schedule::choose, &schedule, step_entries};
        const Listed listed = list_whole(directory, tuning, [](DirectoryReading&) {});
        EXPECT_EQ(listed.end, READ_END);
        EXPECT_TRUE(listed.lines == expected.lines);
        EXPECT_EQ(schedule.most_seen, helpers);
      }
    }
  }
}

// The state of thread `task` of this process, as /proc tells it: 'R' runnable, 'S' asleep, ...
char state_of(const std::string& task) {
  std::ifstream stat("/proc/self/task/" + task + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// The threads of this process in the state 'R', besides the caller's.
int runnable_besides_caller() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  const std::string self = std::to_string(gettid());
  int runnable = 0;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.' || self == task->d_name) continue;
    if (state_of(task->d_name) == 'R') ++runnable;
  }
  closedir(tasks);
  return runnable;
}

// Helpers set aside sleep on the pool until the count rises: with none of 14
// at work (the caller reads every range, so no helper waiting for work is
// woken with them), once the ranges are read the 14 sleep, none of them
// runnable; with all of them let work again later, none stays aside, and
// all end. It waits, never timed, until every helper alive sleeps set
// aside, which ends as well where none are (they ended) or all stay.
TEST(HelperCount, HelpersSetAsideSleepUntilTheCountRises) {
  if (threads_now() < 0) GTEST_SKIP() << "no /proc/self/task to read the threads' states from";
  for (bool rises : {false, true}) {
    SCOPED_TRACE(rises ? "none of 14, then all" : "none of 14");
    FakeDirectory directory;
    directory.hashed = true;
    directory.entries = hashed_entries(60000);
    std::vector<int> counts(40, 0);
    if (rises) counts.push_back(14);
    Schedule schedule{counts, 0, -1, false};
    SearchTuning tuning{14, 0, ReadingWay::by_ranges};
    tuning.seams.helper_count = HelperCountHook{Schedule::choose, &schedule, 100};
    const int before = threads_now();
    int set_aside = -1;
    int runnable = -1;
    std::size_t delivered = 0;
    list_whole(directory, tuning, [&](DirectoryReading& reading) {
      if (++delivered <= 60000) return;  // the call after the last entry
      // Until every helper alive is asleep set aside: the others end, every range being claimed.
      while (range_reading_helpers_set_aside(reading.ranges) != threads_now() - before) sched_yield();
      set_aside = range_reading_helpers_set_aside(reading.ranges);
      runnable = runnable_besides_caller();
    });
    EXPECT_EQ(set_aside, rises ? 0 : 14);
    EXPECT_EQ(runnable, 0);
    EXPECT_EQ(threads_now(), before);
  }
}

}  // namespace

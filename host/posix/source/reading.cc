// SPDX-License-Identifier: MIT
#include "host/posix/source/reading.h"

#ifdef FILVANE_THREADS
#include <time.h>

#include "host/posix/source/describe_ahead.h"
#include "host/posix/source/read_ranges.h"
#include "host/posix/system/usable_cpus.h"
#endif

namespace {

using Mode = DirectoryReading::Mode;

// Given by a way of reading that changed the way before it delivered an
// entry: the entry is asked for again, the new way. Never an errno value,
// READ_END, nor what a way gives its owner.
constexpr int WAY_CHANGED = -3;

// Each name read, matched and described in turn, straight from the
// directory's buffer; while `skip_below` is set, the names whose own
// position lies below it are passed over, as delivered already.
int next_one_at_a_time(DirectoryReading& reading, DescribedEntry* entry) {
  const DirectoryAccess& access = *reading.input.access;
  OpenDirectory* directory = reading.input.directory;
  auto describe = [&](const char* name, EntryStat* stat) {
    return access.describe(access.context, directory, name, stat);
  };
  if (reading.skip_below == 0) return read_next_described(reading.input, entry, describe);
  auto read_past_delivered = [&](DirName* name) {
    for (;;) {
      const int result = access.read(access.context, directory, name);
      if (result != 0) return result;
      const std::uint64_t own = reading.read_to;
      reading.read_to = name->next_position;
      if (own >= reading.skip_below) {
        reading.skip_below = 0;
        return 0;
      }
    }
  };
  return next_described(*reading.input.pattern, entry, read_past_delivered, describe);
}

#ifdef FILVANE_THREADS

// Helpers as the tuning gives them, as many as a pool holds at most.
int at_most_a_pool(int helpers) { return helpers > HELPERS_MAX ? HELPERS_MAX : helpers; }

int ahead_helpers(const SearchTuning& tuning) {
  return tuning.helper_threads < AHEAD_HELPERS ? tuning.helper_threads : AHEAD_HELPERS;
}

// The helpers once describing waits: at least those the CPUs give; 0, where
// the tuning says so, leaves them as the CPUs have them.
int waiting_helpers(const SearchTuning& tuning, int helpers) {
  if (tuning.waiting_helpers <= 0) return 0;
  return tuning.waiting_helpers < helpers ? helpers : at_most_a_pool(tuning.waiting_helpers);
}

// From start to end: with helpers describing ahead; with none, one name at a
// time until describing waits; short of memory for the window, one name at
// a time, as on one CPU.
void read_from_start(DirectoryReading& reading) {
  const int helpers = ahead_helpers(*reading.tuning);
  const int waiting = waiting_helpers(*reading.tuning, helpers);
  AheadHelpers from_the_start;
  from_the_start.helpers = helpers;
  from_the_start.waiting_helpers = waiting;
  if (helpers > 0 && open_describe_ahead(reading.input, *reading.tuning, from_the_start, &reading.ahead) == 0) {
    reading.mode = Mode::ahead;
  } else if (helpers == 0 && waiting > 0) {
    reading.mode = Mode::until_waiting;
    reading.clock = new_describe_clock(clock_source_of(*reading.tuning));
  } else {
    reading.mode = Mode::one_at_a_time;
  }
}

// The entries the helpers that started on a wait describe before they may
// end again, after `ends` ends: DEEP_AT_LEAST_AFTER_AN_END, four times as
// many after each further end.
std::uint64_t deep_at_least(std::uint32_t ends) {
  if (ends == 0) return 0;
  return ends > 20 ? UINT64_MAX : DEEP_AT_LEAST_AFTER_AN_END << (2 * (ends - 1));
}

int next_until_waiting(DirectoryReading& reading, DescribedEntry* entry) {
  // Every entry read so far is delivered: the helpers start from the next
  // name. Short of memory for them, it goes on alone.
  if (reading.clock.waits) {
    AheadHelpers on_a_wait;
    on_a_wait.waiting_helpers = waiting_helpers(*reading.tuning, 0);
    on_a_wait.waits = true;
    if (open_describe_ahead(reading.input, *reading.tuning, on_a_wait, &reading.ahead) == 0) {
      reading.mode = Mode::ahead_while_waiting;
      return WAY_CHANGED;
    }
  }
  const DirectoryAccess& access = *reading.input.access;
  OpenDirectory* directory = reading.input.directory;
  return read_next_described(reading.input, entry, [&](const char* name, EntryStat* stat) {
    return clocked_describe(reading.clock, access, directory, name, stat);
  });
}

int next_while_waiting(DirectoryReading& reading, DescribedEntry* entry) {
  DescribeAhead* ahead = reading.ahead;
  if (describe_ahead_sees_work(ahead) && describe_ahead_delivered(ahead) >= deep_at_least(reading.ends)) {
    describe_ahead_stop_reading(ahead);
  }
  const int result = describe_ahead_next(ahead, entry);
  if (result != READ_END || describe_ahead_read_to_end(ahead)) return result;
  // Describing works again (a cold disk once its blocks of inodes are read):
  // helpers beyond the CPU would only take turns on it. Going deep again
  // keeps them longer (DEEP_AT_LEAST_AFTER_AN_END), so it is judged on
  // samples, not in a row (new_describe_clock).
  close_describe_ahead(ahead);
  reading.ahead = nullptr;
  ++reading.ends;
  reading.mode = Mode::until_waiting;
  reading.clock = new_describe_clock(clock_source_of(*reading.tuning), 0, false);
  return WAY_CHANGED;
}

// The directory cannot be read by ranges after all, and nothing of it was
// delivered: it is read again from its start, and where its index was found
// damaged meanwhile, the reading ends by telling so.
int read_again_from_start(DirectoryReading& reading) {
  reading.error_at_end = range_reading_damage(reading.ranges);
  close_range_reading(reading.ranges);
  reading.ranges = nullptr;
  reading.mode = Mode::one_at_a_time;
  const DirectoryAccess& access = *reading.input.access;
  const int error = access.restart(access.context, reading.input.directory);
  if (error != 0) return error;
  read_from_start(reading);
  return WAY_CHANGED;
}

// A range after entries delivered cannot be sought: the directory is read
// on one name at a time from its start, past the names delivered, as from
// start to end it is read there. Where no new open file of it can be had,
// its own is sought back to its start.
int read_on_from_here(DirectoryReading& reading) {
  reading.skip_below = range_reading_stopped_at(reading.ranges);
  reading.read_to = 0;
  close_range_reading(reading.ranges);
  reading.ranges = nullptr;
  reading.mode = Mode::one_at_a_time;
  const DirectoryAccess& access = *reading.input.access;
  if (access.restart(access.context, reading.input.directory) != 0) {
    const int error = access.seek(access.context, reading.input.directory, 0);
    if (error != 0) return error;
  }
  return WAY_CHANGED;
}

std::int64_t clock_ns(clockid_t clock) {
  struct timespec now;
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void start_step(DirectoryReading& reading) {
  reading.step_entries = 0;
  reading.step_described_at = range_reading_described(reading.ranges);
  reading.step_wall_ns = clock_ns(CLOCK_MONOTONIC);
  reading.step_cpu_ns = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
}

// One more entry delivered by ranges: at a step's end, the count of helpers
// at work for the next is set from what the step measured. The clock is
// looked at every STEP_LOOKS entries, the CPU time once a step.
void count_delivered(DirectoryReading& reading) {
  constexpr std::uint64_t STEP_LOOKS = 1024;
  const HelperCountHook& hook = reading.tuning->seams.helper_count;
  const std::uint64_t entries = ++reading.step_entries;
  std::int64_t wall = 0;
  if (hook.step_entries != 0) {
    if (entries < hook.step_entries) return;
    wall = clock_ns(CLOCK_MONOTONIC);
  } else {
    if (entries % STEP_LOOKS != 0 || entries < HELPER_STEP_ENTRIES_AT_LEAST) return;
    wall = clock_ns(CLOCK_MONOTONIC);
    if (wall - reading.step_wall_ns < HELPER_STEP_NS) return;
  }
  // Judged by the entries described, not those delivered: a range is
  // delivered in its turn, behind a slower one before it, where it was read
  // as soon as a thread took it.
  const HelperStep step{range_reading_described(reading.ranges) - reading.step_described_at,
                        wall - reading.step_wall_ns, clock_ns(CLOCK_PROCESS_CPUTIME_ID) - reading.step_cpu_ns};
  const int before = reading.helper_count.count;
  int count = helper_count_step(reading.helper_count, step);
  if (hook.choose != nullptr) count = hook.choose(hook.context, count, reading.helper_count.most);
  if (count < 0) count = 0;
  if (count > reading.helper_count.most) count = reading.helper_count.most;
  reading.helper_count.count = count;  // the next step is judged at the count that works through it
  if (count != before) range_reading_set_helpers(reading.ranges, count);
  start_step(reading);
}

#endif

}  // namespace

#ifdef FILVANE_THREADS

SearchTuning default_search_tuning() {
  // One thread per CPU, the caller's included: it describes entries too
  // whenever it is not reading the directory or writing the report.
  const long helpers = usable_cpus() - 1;
  return SearchTuning{helpers < 0 ? 0 : static_cast<int>(helpers), HELPERS_AFTER};
}

#else

SearchTuning default_search_tuning() { return SearchTuning{0, 0}; }

#endif

std::uint64_t ranges_for(std::uint64_t entries) {
  std::uint64_t ranges = 1;
  while (ranges < RANGES_MAX && ranges * 2 * ENTRIES_PER_RANGE <= entries) ranges *= 2;
  return ranges >= RANGES_AT_LEAST ? ranges : 0;
}

void open_reading(DirectoryReading& reading, const SourceInput& input, const SearchTuning& tuning) {
  reading = DirectoryReading{
      input, &tuning, Mode::one_at_a_time, nullptr, nullptr, DescribeClock{}, 0, 0, 0, 0, HelperCount{}, 0, 0, 0, 0};
#ifdef FILVANE_THREADS
  const bool by_ranges = tuning.way == ReadingWay::by_ranges ||
                         (tuning.way == ReadingWay::automatic && tuning.helper_threads >= RANGE_READING_HELPERS);
  const DirectoryAccess& access = *input.access;
  std::uint64_t entries = 0;
  const std::uint64_t ranges =
      by_ranges && access.hash_ordered(access.context, input.directory, &entries) ? ranges_for(entries) : 0;
  // A directory that cannot be read by ranges after all (no memory for
  // them, or it cannot be opened again) is read from start to end.
  if (ranges != 0) {
    if (open_range_reading(input, entries, ranges, at_most_a_pool(tuning.helper_threads), tuning, &reading.ranges) ==
        0) {
      reading.mode = Mode::ranges_at_once;
      reading.helper_count = new_helper_count(range_reading_helpers(reading.ranges), entries);
      start_step(reading);
      return;
    }
  }
  read_from_start(reading);
#endif
}

int reading_next(DirectoryReading& reading, DescribedEntry* entry) {
  for (;;) {
    int result = 0;
    switch (reading.mode) {
      case Mode::one_at_a_time: result = next_one_at_a_time(reading, entry); break;
#ifdef FILVANE_THREADS
      case Mode::until_waiting: result = next_until_waiting(reading, entry); break;
      case Mode::ahead: result = describe_ahead_next(reading.ahead, entry); break;
      case Mode::ahead_while_waiting: result = next_while_waiting(reading, entry); break;
      case Mode::ranges_at_once:
        result = range_reading_next(reading.ranges, entry);
        if (result == 0) count_delivered(reading);
        if (result == NOT_BY_RANGES) result = read_again_from_start(reading);
        if (result == READ_ON_FROM_HERE) result = read_on_from_here(reading);
        break;
#else
      default: result = next_one_at_a_time(reading, entry); break;
#endif
    }
    if (result == READ_END && reading.error_at_end != 0) return reading.error_at_end;
    if (result != WAY_CHANGED) return result;
  }
}

void close_reading(DirectoryReading& reading) {
#ifdef FILVANE_THREADS
  if (reading.ahead != nullptr) close_describe_ahead(reading.ahead);
  if (reading.ranges != nullptr) close_range_reading(reading.ranges);
#endif
  reading.ahead = nullptr;
  reading.ranges = nullptr;
  reading.mode = Mode::one_at_a_time;
}

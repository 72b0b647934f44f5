#include "host/posix/source/source_choice.h"

#ifdef FILVANE_THREADS
#include "host/posix/source/describe_ahead.h"
#include "host/posix/source/describe_clock.h"
#include "host/posix/source/read_ranges.h"
#include "host/posix/source/read_until_waiting.h"
#include "host/posix/system/usable_cpus.h"
#endif

namespace {

constexpr std::uint64_t ENTRIES_PER_RANGE = 256;
constexpr std::uint64_t RANGES_MAX = std::uint64_t{1} << 31;
// Describing ahead of one reader keeps this many helpers busy at most; more
// would only wait for the names.
constexpr int AHEAD_HELPERS = 7;

}  // namespace

std::uint64_t ranges_for(std::uint64_t entries) {
  std::uint64_t ranges = 1;
  while (ranges < RANGES_MAX && ranges * 2 * ENTRIES_PER_RANGE <= entries) ranges *= 2;
  // A directory of fewer entries is read as fast from start to end.
  return ranges >= 8 ? ranges : 0;
}

#ifdef FILVANE_THREADS

SearchTuning default_search_tuning() {
  // One thread per CPU, the caller's included: it describes entries too
  // whenever it is not reading the directory or writing the report.
  const long helpers = usable_cpus() - 1;
  return SearchTuning{helpers < 0 ? 0 : helpers > HELPERS_MAX ? HELPERS_MAX : static_cast<int>(helpers), 256};
}

int open_source_from_start(const SourceInput& input, const SearchTuning& tuning, EntrySource* source) {
  const int helpers = tuning.helper_threads < AHEAD_HELPERS ? tuning.helper_threads : AHEAD_HELPERS;
  // 0: the helpers stay as the CPUs have them.
  const int waiting = tuning.waiting_helpers <= 0 ? 0 : tuning.waiting_helpers < helpers ? helpers : tuning.waiting_helpers;
  const WaitClocks& clocks = tuning.wait_clocks != nullptr ? *tuning.wait_clocks : system_wait_clocks();
  // Short of memory for the window, it is read one name at a time, as on one CPU.
  if (helpers > 0 && open_describe_ahead(input, helpers, tuning.helpers_after, waiting, false, 0, tuning.before_sleep,
                                         clocks, source) == 0) {
    return 0;
  }
  // With no helpers the names are read one at a time until describing waits.
  if (helpers == 0 && waiting > 0 && open_read_until_waiting(input, waiting, clocks, source) == 0) return 0;
  return open_sequential_source(input, source);
}

int open_entry_source(const SourceInput& input, const SearchTuning& tuning, EntrySource* source) {
  const bool by_ranges = tuning.way == ReadingWay::by_ranges ||
                         (tuning.way == ReadingWay::chosen && tuning.helper_threads >= RANGE_READING_HELPERS);
  const DirectoryAccess& access = *input.access;
  std::uint64_t entries = 0;
  const std::uint64_t ranges =
      by_ranges && access.hash_ordered(access.context, input.directory, &entries) ? ranges_for(entries) : 0;
  // A directory that cannot be read by ranges after all (no memory for
  // them, or it cannot be opened again) is read from start to end.
  if (ranges != 0) {
    const int helpers = tuning.helper_threads > HELPERS_MAX ? HELPERS_MAX : tuning.helper_threads;
    if (open_range_reading(input, entries, ranges, helpers, tuning, source) == 0) return 0;
  }
  return open_source_from_start(input, tuning, source);
}

#else

SearchTuning default_search_tuning() { return SearchTuning{0, 0}; }

int open_source_from_start(const SourceInput& input, const SearchTuning&, EntrySource* source) {
  return open_sequential_source(input, source);
}

int open_entry_source(const SourceInput& input, const SearchTuning&, EntrySource* source) {
  return open_sequential_source(input, source);
}

#endif

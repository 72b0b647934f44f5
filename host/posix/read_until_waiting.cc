#include "host/posix/read_until_waiting.h"

#include <cerrno>
#include <cstdlib>

#include "host/posix/describe_ahead.h"

namespace {

struct ReadUntilWaiting {
  SourceInput input;
  int waiting_helpers;
  const WaitClocks* clocks;
  DescribeClock clock;
  std::uint32_t deepenings;  // times the helpers were started
  bool ahead_open;           // the entries come from `ahead`
  EntrySource ahead;
};

int next_entry(void* state, DescribedEntry* entry) {
  auto* reading = static_cast<ReadUntilWaiting*>(state);
  // Every entry read so far is delivered: the helpers start from the next
  // name. Short of memory for them, it goes on alone.
  if (!reading->ahead_open && reading->clock.waits) {
    const AheadStart start = reading->deepenings + 1 < DEEPENINGS_BEFORE_STAYING ? AheadStart::waiting
                                                                                 : AheadStart::waiting_to_the_end;
    if (open_describe_ahead(reading->input, 0, 0, reading->waiting_helpers, start, SleepHook{nullptr, nullptr},
                            *reading->clocks, &reading->ahead) == 0) {
      reading->ahead_open = true;
      ++reading->deepenings;
    }
  }
  if (reading->ahead_open) {
    const int result = reading->ahead.next(reading->ahead.state, entry);
    if (result != AHEAD_NO_LONGER_WAITS) return result;
    // Describing works again (a cold disk once its blocks of inodes are
    // read): helpers beyond the CPU would only take turns on it. Going deep
    // again is for good, so it is judged on samples 64 apart, which a cold
    // disk's run of blocks of inodes does not fill.
    reading->ahead.close(reading->ahead.state);
    reading->ahead_open = false;
    reading->clock = new_describe_clock(*reading->clocks, 0, false);
  }
  const SourceInput& input = reading->input;
  const DirectoryAccess& access = *input.access;
  return read_next_described(input, entry, [&](const char* name, EntryStat* stat) {
    return timed_describe(reading->clock, access, input.directory, name, stat);
  });
}

void close_source(void* state) {
  auto* reading = static_cast<ReadUntilWaiting*>(state);
  if (reading->ahead_open) reading->ahead.close(reading->ahead.state);
  std::free(reading);
}

}  // namespace

int open_read_until_waiting(const SourceInput& input, int waiting_helpers, const WaitClocks& clocks,
                            EntrySource* source) {
  auto* reading = static_cast<ReadUntilWaiting*>(std::malloc(sizeof(ReadUntilWaiting)));
  if (reading == nullptr) return ENOMEM;
  *reading = ReadUntilWaiting{input, waiting_helpers, &clocks, new_describe_clock(clocks), 0, false, EntrySource{}};
  *source = EntrySource{reading, next_entry, close_source};
  return 0;
}

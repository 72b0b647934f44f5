#include "host/posix/source/read_until_waiting.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "host/posix/source/describe_ahead.h"

namespace {

struct ReadUntilWaiting {
  SourceInput input;
  int waiting_helpers;
  const WaitClocks* clocks;
  DescribeClock clock;
  std::uint32_t ends;        // times the helpers were ended
  bool ahead_open;           // the entries come from `ahead`
  EntrySource ahead;
};

// Each time the helpers were ended and are needed again, they stay four
// times as long before they may end once more: where the waits come and go
// faster than helpers start and end, every end leaves the reader alone in
// waits until it sees them again.
std::uint64_t deep_at_least(std::uint32_t ends) {
  if (ends == 0) return 0;
  return ends > 20 ? UINT64_MAX : DEEP_AT_LEAST_AFTER_AN_END << (2 * (ends - 1));
}

int next_entry(void* state, DescribedEntry* entry) {
  auto* reading = static_cast<ReadUntilWaiting*>(state);
  // Every entry read so far is delivered: the helpers start from the next
  // name. Short of memory for them, it goes on alone.
  if (!reading->ahead_open && reading->clock.waits &&
      open_describe_ahead(reading->input, 0, 0, reading->waiting_helpers, true, deep_at_least(reading->ends),
                          SleepHook{nullptr, nullptr}, *reading->clocks, &reading->ahead) == 0) {
    reading->ahead_open = true;
  }
  if (reading->ahead_open) {
    const int result = reading->ahead.next(reading->ahead.state, entry);
    if (result != AHEAD_NO_LONGER_WAITS) return result;
    // Describing works again (a cold disk once its blocks of inodes are
    // read): helpers beyond the CPU would only take turns on it. Going deep
    // again keeps them longer, so it is judged on samples 64 apart, which a
    // cold disk's run of blocks of inodes does not fill.
    reading->ahead.close(reading->ahead.state);
    reading->ahead_open = false;
    ++reading->ends;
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

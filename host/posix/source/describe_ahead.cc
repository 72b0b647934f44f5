// SPDX-License-Identifier: MIT
#include "host/posix/source/describe_ahead.h"

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/posix/source/aligned_memory.h"
#include "host/posix/source/describe_clock.h"
#include "host/posix/source/helper_pool.h"

namespace {

static_assert((WINDOW & (WINDOW - 1)) == 0, "the window's slots are found by masking");

// What the caller writes and what the describing thread writes lie on cache
// lines of their own, so that each entry crosses between CPUs once each way.
struct alignas(64) Slot {
  // In `own_name`; a name too long for it is in the ring of long names
  // (LONG_NAME_BYTES), or when that is full, where the directory's read put
  // it, and no name is read until it is delivered.
  const char* name = nullptr;
  std::size_t name_length = 0;
  std::uint64_t long_end = 0;  // in the ring: where the name ends, in the ring's bytes taken; else 0
  EntryKind dirent_kind = EntryKind::unknown;
  // Touched as the window is made, not first by a helper in a describe it
  // times, where a fault looks like a wait (HELPER_UNTIMED_FIRST).
  char own_name[NAME_BYTES] = {};
  alignas(64) std::atomic<std::uint64_t> done{0};  // the entry's index + 1 once it is described
  int error = 0;
  EntryStat stat{};
};

// Each describing thread's own clock, on a cache line of its own.
struct alignas(64) ThreadClock {
  DescribeClock clock;
};

}  // namespace

struct DescribeAhead {
  SourceInput input;
  int helpers = 0;  // helpers to start, once enough entries wait
  std::size_t helpers_after = 0;
  int waiting_helpers = 0;  // helpers to start once describing waits
  int asked = 0;            // the most helpers asked of the pool so far
  bool stopped = false;     // no more names are read into the window

  // Used by the caller's thread alone.
  bool exhausted = false;
  int read_error = 0;
  std::uint64_t read = 0;       // entries put into the window
  std::uint64_t delivered = 0;  // entries handed to the caller
  // The directory is read again once this many entries are delivered: the
  // name of the last one read still lies in the directory's buffer.
  std::uint64_t read_after = 0;
  // The ring of long names: its bytes taken since the start, those free
  // again, and the end of the names delivered, which are free once the
  // caller asks for the next entry.
  std::uint64_t long_taken = 0;
  std::uint64_t long_freed = 0;
  std::uint64_t long_delivered = 0;

  // Shared with the helpers, apart from what the caller changes per entry.
  alignas(64) std::atomic<std::uint64_t> filled{0};      // entries that helpers may take
  alignas(64) std::atomic<std::uint64_t> next_claim{0};  // the first entry nobody has taken
  HelperPool pool;
  // Describing waits, as some thread's clock saw: the pool deepens.
  alignas(64) std::atomic<bool> waits_seen{false};
  // Describing works, as some thread's clock saw after it waited.
  std::atomic<bool> works_seen{false};
  // The pool is deep, and the caller sleeps until its next entry is
  // described: each helper wakes it as it describes entries.
  std::atomic<bool> deep{false};

  ThreadClock clocks[HELPERS_MAX + 1];  // helper n's is the nth, the caller's the last

  alignas(64) Slot slots[WINDOW];
  char long_names[LONG_NAME_BYTES];  // not set up: only long names touch its pages
};

namespace {

Slot& slot_of(DescribeAhead* ahead, std::uint64_t index) { return ahead->slots[index & (WINDOW - 1)]; }

DescribeClock& caller_clock(DescribeAhead* ahead) { return ahead->clocks[HELPERS_MAX].clock; }

void describe(DescribeAhead* ahead, DescribeClock& clock, std::uint64_t first, std::uint64_t end) {
  const DirectoryAccess& access = *ahead->input.access;
  for (std::uint64_t index = first; index < end; ++index) {
    Slot& slot = slot_of(ahead, index);
    slot.error = clocked_describe(clock, access, ahead->input.directory, slot.name, &slot.stat);
    slot.done.store(index + 1, std::memory_order_release);
  }
  if (clock.waits && !ahead->waits_seen.load(std::memory_order_relaxed)) {
    ahead->waits_seen.store(true, std::memory_order_relaxed);
  }
  if (clock.worked_groups != 0 && !ahead->works_seen.load(std::memory_order_relaxed)) {
    ahead->works_seen.store(true, std::memory_order_relaxed);
  }
}

// Describes the next entries that nobody has taken, below `limit`; false when there are none.
bool describe_unclaimed(DescribeAhead* ahead, DescribeClock& clock, std::uint64_t limit) {
  std::uint64_t first;
  std::uint64_t end;
  if (!claim_items(ahead->next_claim, limit, CLAIM_CHUNK, &first, &end)) return false;
  describe(ahead, clock, first, end);
  return true;
}

void prepare_helper(void* source, int) {
  const DirectoryAccess& access = *static_cast<DescribeAhead*>(source)->input.access;
  access.prepare_helper(access.context);
}

bool help_once(void* source, int helper) {
  auto* ahead = static_cast<DescribeAhead*>(source);
  if (!describe_unclaimed(ahead, ahead->clocks[helper].clock, ahead->filled.load(std::memory_order_acquire))) {
    return false;
  }
  // Against the caller's store of `deep` and its check of what is done: one
  // of the two sees the other.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (ahead->deep.load(std::memory_order_relaxed)) helper_pool_wake_caller(ahead->pool);
  return true;
}

// More names may always come until the source closes.
bool never_all_claimed(void*) { return false; }

void publish(DescribeAhead* ahead) {
  ahead->filled.store(ahead->read, std::memory_order_release);
  helper_pool_wake_helpers(ahead->pool);
}

// Room for `bytes` in the ring of long names, never split at its end; null
// while they do not fit.
char* long_room(DescribeAhead* ahead, std::size_t bytes) {
  std::uint64_t at = ahead->long_taken;
  const std::size_t offset = at % LONG_NAME_BYTES;
  if (offset + bytes > LONG_NAME_BYTES) at += LONG_NAME_BYTES - offset;
  if (at + bytes - ahead->long_freed > LONG_NAME_BYTES) return nullptr;
  ahead->long_taken = at + bytes;
  return ahead->long_names + at % LONG_NAME_BYTES;
}

// Reads matching names into the window until it is full, the names end, or
// a name is read that neither a slot nor the ring of long names has room for.
void fill(DescribeAhead* ahead) {
  const DirectoryAccess& access = *ahead->input.access;
  std::size_t unpublished = 0;
  while (!ahead->exhausted && ahead->read - ahead->delivered < WINDOW && ahead->delivered >= ahead->read_after) {
    DirName found;
    const int result = next_matching(*ahead->input.pattern, &found, [&](DirName* name) {
      return access.read(access.context, ahead->input.directory, name);
    });
    if (result != 0) {
      ahead->read_error = result;
      ahead->exhausted = true;
      break;
    }
    Slot& slot = slot_of(ahead, ahead->read);
    char* room = slot.own_name;
    slot.long_end = 0;
    if (!fits_own_room(found.length)) {
      room = long_room(ahead, found.length + 1);
      if (room != nullptr) slot.long_end = ahead->long_taken;
    }
    if (room != nullptr) {
      std::memcpy(room, found.name, found.length);
      room[found.length] = '\0';
      slot.name = room;
    } else {
      slot.name = found.name;
      ahead->read_after = ahead->read + 1;
    }
    slot.name_length = found.length;
    slot.dirent_kind = found.kind;
    ++ahead->read;
    if (++unpublished == PUBLISH_EVERY) {
      publish(ahead);
      unpublished = 0;
    }
  }
  publish(ahead);
  if (ahead->asked < ahead->helpers && ahead->read - ahead->delivered >= ahead->helpers_after &&
      ahead->read != ahead->delivered) {
    helper_pool_start(ahead->pool, ahead->helpers);
    ahead->asked = ahead->helpers;  // started once, however many could be
  }
}

// Describing waits: helpers beyond the CPUs are started, and the caller
// sleeps while it waits for an entry instead of describing entries itself,
// which would keep it from reading the names that the helpers need.
void deepen(DescribeAhead* ahead) {
  if (ahead->deep.load(std::memory_order_relaxed)) return;
  ahead->deep.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (ahead->waiting_helpers > ahead->asked) {
    helper_pool_start(ahead->pool, ahead->waiting_helpers);
    ahead->asked = ahead->waiting_helpers;
  }
}

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// While a helper describes entry `index`, the caller describes later entries
// that nobody has taken yet rather than wait idle.
void wait_until_described(DescribeAhead* ahead, const Slot& slot, std::uint64_t index) {
  if (ahead->deep.load(std::memory_order_relaxed)) {
    helper_pool_wait(ahead->pool, slot.done, index + 1);
    return;
  }
  for (unsigned spins = 0; slot.done.load(std::memory_order_acquire) != index + 1;) {
    if (describe_unclaimed(ahead, caller_clock(ahead), ahead->read)) continue;
    if (++spins < 4096) {
      pause_briefly();
    } else {
      sched_yield();
      spins = 0;
    }
  }
}

}  // namespace

int describe_ahead_next(DescribeAhead* ahead, DescribedEntry* entry) {
  ahead->long_freed = ahead->long_delivered;  // the caller is done with the entry it had
  for (;;) {
    if (ahead->waits_seen.load(std::memory_order_relaxed) || caller_clock(ahead).waits) {
      if (ahead->waiting_helpers > 0) deepen(ahead);
    }
    if (!ahead->stopped && ahead->read - ahead->delivered < REFILL_BELOW) fill(ahead);
    // Every name read is delivered: the directory's end or its error, or
    // where reading stopped, the end of what was read.
    if (ahead->delivered == ahead->read) return ahead->exhausted ? ahead->read_error : READ_END;
    const std::uint64_t index = ahead->delivered++;
    Slot& slot = slot_of(ahead, index);
    if (slot.long_end != 0) ahead->long_delivered = slot.long_end;
    if (ahead->pool.started == 0) {
      // Alone: nobody else takes entries, so no atomic exchange is needed.
      ahead->next_claim.store(index + 1, std::memory_order_relaxed);
      describe(ahead, caller_clock(ahead), index, index + 1);
    } else {
      wait_until_described(ahead, slot, index);
    }
    if (gone_since_read(slot.error)) continue;
    hand_over(entry, slot.name, slot.name_length, slot.dirent_kind, slot.error, slot.stat);
    return 0;
  }
}

bool describe_ahead_sees_work(const DescribeAhead* ahead) { return ahead->works_seen.load(std::memory_order_relaxed); }

std::uint64_t describe_ahead_delivered(const DescribeAhead* ahead) { return ahead->delivered; }

void describe_ahead_stop_reading(DescribeAhead* ahead) { ahead->stopped = true; }

bool describe_ahead_read_to_end(const DescribeAhead* ahead) { return ahead->exhausted; }

void close_describe_ahead(DescribeAhead* ahead) {
  helper_pool_stop(ahead->pool);
  delete_aligned(ahead);
}

int open_describe_ahead(const SourceInput& input, const SearchTuning& tuning, const AheadHelpers& helpers,
                        DescribeAhead** result) {
  const ClockSource& clocks = clock_source_of(tuning);
  auto* ahead = new_aligned<DescribeAhead>();
  if (ahead == nullptr) return ENOMEM;
  ahead->input = input;
  ahead->helpers = helpers.helpers;
  ahead->helpers_after = tuning.helpers_after;
  ahead->waiting_helpers = helpers.waiting_helpers;
  ahead->waits_seen.store(helpers.waits, std::memory_order_relaxed);
  for (ThreadClock& clock : ahead->clocks) clock.clock = new_helper_clock(clocks);
  caller_clock(ahead) = new_describe_clock(clocks);
  helper_pool_init(ahead->pool, HelperWork{ahead, prepare_helper, help_once, never_all_claimed, &ahead->filled,
                                           tuning.seams.before_sleep});
  *result = ahead;
  return 0;
}

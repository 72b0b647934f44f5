#include "host/posix/describe_ahead.h"

#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/posix/helper_threads.h"
#include "host/posix/read_ranges.h"
#include "host/posix/usable_cpus.h"

namespace {

constexpr std::size_t WINDOW = 1024;  // entries read ahead at most; a power of two
constexpr std::size_t REFILL_BELOW = WINDOW / 2;
constexpr std::size_t PUBLISH_EVERY = 64;  // entries read before helpers may take them
constexpr std::uint64_t CLAIM_CHUNK = 8;    // entries a thread takes at once
constexpr int MAX_HELPERS = 7;

#ifdef NAME_MAX
constexpr std::size_t NAME_BYTES = NAME_MAX + 1;
#else
constexpr std::size_t NAME_BYTES = 1024;
#endif
static_assert(NAME_BYTES <= 65536, "a name's length is kept in 16 bits");

// What the caller writes and what the describing thread writes lie on cache
// lines of their own, so that each entry crosses between CPUs once each way.
struct alignas(64) Slot {
  EntryKind dirent_kind;
  bool name_fits;
  std::uint16_t name_length;
  char name[NAME_BYTES];
  alignas(64) std::atomic<std::uint64_t> done;  // the entry's index + 1 once it is described
  int error;
  EntryStat stat;
};

}  // namespace

struct DescribeAhead {
  const DirectoryAccess* access;
  OpenDirectory* directory;
  NameSource names;
  SearchTuning tuning;

  // Used by the caller's thread alone.
  bool exhausted;
  int read_error;
  std::uint64_t read;       // entries put into the window
  std::uint64_t delivered;  // entries handed to the caller
  int helpers_started;
  pthread_t helpers[MAX_HELPERS];

  // Shared with the helpers, apart from what the caller changes per entry.
  alignas(64) std::atomic<std::uint64_t> filled;  // entries that helpers may take
  std::atomic<bool> stopping;
  alignas(64) std::atomic<std::uint64_t> next_claim;  // the first entry nobody has taken
  pthread_mutex_t lock;
  pthread_cond_t wake;
  int sleepers;  // under lock

  alignas(64) Slot slots[WINDOW];
};

namespace {

Slot& slot_of(DescribeAhead* ahead, std::uint64_t index) { return ahead->slots[index & (WINDOW - 1)]; }

void describe(DescribeAhead* ahead, std::uint64_t first, std::uint64_t end) {
  for (std::uint64_t index = first; index < end; ++index) {
    Slot& slot = slot_of(ahead, index);
    slot.error = slot.name_fits ? ahead->access->describe(ahead->access->context, ahead->directory, slot.name, &slot.stat)
                                : ENAMETOOLONG;
    slot.done.store(index + 1, std::memory_order_release);
  }
}

// Takes up to CLAIM_CHUNK entries from `next` on, below `limit`, when nobody
// has taken them meanwhile; returns the end of what it took, or `next` itself.
std::uint64_t claim(DescribeAhead* ahead, std::uint64_t next, std::uint64_t limit) {
  const std::uint64_t end = limit - next < CLAIM_CHUNK ? limit : next + CLAIM_CHUNK;
  std::uint64_t expected = next;
  return ahead->next_claim.compare_exchange_weak(expected, end, std::memory_order_acq_rel) ? end : next;
}

void* helper_main(void* argument) {
  auto* ahead = static_cast<DescribeAhead*>(argument);
  ahead->access->prepare_helper(ahead->access->context);
  while (!ahead->stopping.load(std::memory_order_acquire)) {
    const std::uint64_t next = ahead->next_claim.load(std::memory_order_acquire);
    const std::uint64_t filled = ahead->filled.load(std::memory_order_acquire);
    if (next < filled) {
      describe(ahead, next, claim(ahead, next, filled));
      continue;
    }
    pthread_mutex_lock(&ahead->lock);
    ++ahead->sleepers;
    while (ahead->filled.load(std::memory_order_acquire) == filled && !ahead->stopping.load(std::memory_order_acquire)) {
      pthread_cond_wait(&ahead->wake, &ahead->lock);
    }
    --ahead->sleepers;
    pthread_mutex_unlock(&ahead->lock);
  }
  return nullptr;
}

void publish(DescribeAhead* ahead) {
  ahead->filled.store(ahead->read, std::memory_order_release);
  if (ahead->helpers_started == 0) return;
  pthread_mutex_lock(&ahead->lock);
  if (ahead->sleepers != 0) pthread_cond_broadcast(&ahead->wake);
  pthread_mutex_unlock(&ahead->lock);
}

void start_helpers(DescribeAhead* ahead) {
  ahead->helpers_started = start_helper_threads(ahead->helpers, ahead->tuning.helper_threads, helper_main, ahead);
}

// Reads names into the window until it is full or the names end.
void fill(DescribeAhead* ahead) {
  std::size_t unpublished = 0;
  while (!ahead->exhausted && ahead->read - ahead->delivered < WINDOW) {
    DirName found;
    const int result = ahead->names.next(ahead->names.context, &found);
    if (result != 0) {
      ahead->read_error = result < 0 ? 0 : result;
      ahead->exhausted = true;
      break;
    }
    Slot& slot = slot_of(ahead, ahead->read);
    slot.name_fits = found.length < NAME_BYTES;
    const std::size_t kept = slot.name_fits ? found.length : NAME_BYTES - 1;
    std::memcpy(slot.name, found.name, kept);
    slot.name[kept] = '\0';
    slot.name_length = static_cast<std::uint16_t>(kept);
    slot.dirent_kind = found.kind;
    ++ahead->read;
    if (++unpublished == PUBLISH_EVERY) {
      publish(ahead);
      unpublished = 0;
    }
  }
  publish(ahead);
  if (ahead->helpers_started == 0 && ahead->tuning.helper_threads > 0 &&
      ahead->read - ahead->delivered >= ahead->tuning.helpers_after && ahead->read != ahead->delivered) {
    start_helpers(ahead);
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
  for (unsigned spins = 0; slot.done.load(std::memory_order_acquire) != index + 1;) {
    const std::uint64_t next = ahead->next_claim.load(std::memory_order_acquire);
    if (next < ahead->read) {
      describe(ahead, next, claim(ahead, next, ahead->read));
      continue;
    }
    if (++spins < 4096) {
      pause_briefly();
    } else {
      sched_yield();
      spins = 0;
    }
  }
}

}  // namespace

SearchTuning default_search_tuning() {
  // One thread per CPU, the caller's included: it describes entries too
  // whenever it is not reading the directory or writing the report. Reading
  // by hash ranges gives all of them work; describing ahead of one reader
  // takes at most MAX_HELPERS.
  const long cpus = usable_cpus();
  const long helpers = cpus - 1 < RANGE_HELPERS_MAX ? cpus - 1 : RANGE_HELPERS_MAX;
  return SearchTuning{helpers > 0 ? static_cast<int>(helpers) : 0, 256};
}

DescribeAhead* describe_ahead_open(const DirectoryAccess& access, OpenDirectory* directory, NameSource names,
                                   const SearchTuning& tuning) {
  void* memory = nullptr;
  if (posix_memalign(&memory, alignof(DescribeAhead), sizeof(DescribeAhead)) != 0) return nullptr;
  auto* ahead = static_cast<DescribeAhead*>(memory);
  ahead->access = &access;
  ahead->directory = directory;
  ahead->names = names;
  ahead->tuning = tuning;
  if (ahead->tuning.helper_threads > MAX_HELPERS) ahead->tuning.helper_threads = MAX_HELPERS;
  ahead->exhausted = false;
  ahead->read_error = 0;
  ahead->read = 0;
  ahead->delivered = 0;
  ahead->helpers_started = 0;
  new (&ahead->filled) std::atomic<std::uint64_t>(0);
  new (&ahead->next_claim) std::atomic<std::uint64_t>(0);
  new (&ahead->stopping) std::atomic<bool>(false);
  pthread_mutex_init(&ahead->lock, nullptr);
  pthread_cond_init(&ahead->wake, nullptr);
  ahead->sleepers = 0;
  for (Slot& slot : ahead->slots) new (&slot.done) std::atomic<std::uint64_t>(0);
  return ahead;
}

int describe_ahead_next(DescribeAhead* ahead, AheadEntry* entry) {
  for (;;) {
    if (ahead->read - ahead->delivered < REFILL_BELOW) fill(ahead);
    if (ahead->delivered == ahead->read) {
      const int error = ahead->read_error;
      return error == 0 ? -1 : error;
    }
    const std::uint64_t index = ahead->delivered++;
    Slot& slot = slot_of(ahead, index);
    if (ahead->helpers_started == 0) {
      // Alone: nobody else takes entries, so no atomic exchange is needed.
      ahead->next_claim.store(index + 1, std::memory_order_relaxed);
      describe(ahead, index, index + 1);
    } else {
      if (ahead->next_claim.load(std::memory_order_acquire) == index) {
        describe(ahead, index, claim(ahead, index, ahead->read));
      }
      wait_until_described(ahead, slot, index);
    }
    if (slot.error == ENOENT) continue;  // gone since the directory was read
    entry->name = slot.name;
    entry->name_length = slot.name_length;
    entry->dirent_kind = slot.dirent_kind;
    entry->error = slot.error;
    entry->stat = slot.stat;
    return 0;
  }
}

void describe_ahead_close(DescribeAhead* ahead) {
  if (ahead->helpers_started != 0) {
    ahead->stopping.store(true, std::memory_order_release);
    pthread_mutex_lock(&ahead->lock);
    pthread_cond_broadcast(&ahead->wake);
    pthread_mutex_unlock(&ahead->lock);
    for (int i = 0; i < ahead->helpers_started; ++i) pthread_join(ahead->helpers[i], nullptr);
  }
  pthread_cond_destroy(&ahead->wake);
  pthread_mutex_destroy(&ahead->lock);
  std::free(ahead);
}

// SPDX-License-Identifier: MIT
// The helper threads of a threaded source of entries, written once for
// both: started with small stacks and every signal blocked, they claim
// work, sleep when there is none until the source says that more may have
// come, and are stopped and joined when the source closes. The caller's
// thread may sleep too, until a piece of work it waits for is done. The
// source may set helpers aside: those past the count it gives sleep until
// it gives more.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "host/posix/tuning.h"

// What the helpers do, supplied by the source: `prepare`, `work_once` and
// `all_claimed` run on the helpers' threads, all at once; `before_sleep` on
// any thread of the pool, the caller's too. Of the pool's own calls below,
// helper_pool_wake_caller runs on the helpers' threads, the others on the
// caller's alone.
struct HelperWork {
  void* source;
  // Readies helper number `helper` (0 on) before its first piece of work.
  void (*prepare)(void* source, int helper);
  // Claims and does one piece of work; false when there was none to claim.
  bool (*work_once)(void* source, int helper);
  // No work will come any more: the helpers may end.
  bool (*all_claimed)(void* source);
  // Changes whenever work may have come; helpers that found none sleep until it does.
  const std::atomic<std::uint64_t>* progress;
  // Called before any of the pool's threads sleeps, and as a helper finds no work, when not null.
  SleepHook before_sleep;
};

struct HelperPool {
  HelperWork work;
  int started;
  pthread_t threads[HELPERS_MAX];
  std::atomic<int> next_helper;
  std::atomic<bool> stopping;
  pthread_mutex_t lock;
  pthread_cond_t work_came;  // progress changed, or the pool stops
  pthread_cond_t done;       // a piece of work the caller may wait for is done
  int helpers_waiting;       // under lock
  bool caller_waiting;       // under lock
  std::atomic<int> active;   // helpers numbered below this work; the others are set aside
  int helpers_set_aside;     // under lock: those asleep because they are
};

void helper_pool_init(HelperPool& pool, const HelperWork& work);
// Starts up to `count` helpers (at most HELPERS_MAX); returns how many started.
int helper_pool_start(HelperPool& pool, int count);
// After `progress` changed: wakes the helpers that sleep.
void helper_pool_wake_helpers(HelperPool& pool);
// After a piece of work was published as done: wakes the caller if it sleeps.
void helper_pool_wake_caller(HelperPool& pool);
// The caller sleeps until `done` holds `value`.
void helper_pool_wait(HelperPool& pool, const std::atomic<std::uint64_t>& done, std::uint64_t value);
// Lets the first `count` helpers work (all of them at first); the others,
// once done with the piece of work they hold, sleep until it rises again.
void helper_pool_set_active(HelperPool& pool, int count);
// Helpers asleep because they are set aside, as of now.
int helper_pool_set_aside(HelperPool& pool);
// Stops and joins the helpers, and frees what the pool holds.
void helper_pool_stop(HelperPool& pool);

// Claims up to `chunk` items from `next_claim` on, below `limit`: true with
// the first and the end of those claimed; false when none are left below it.
inline bool claim_items(std::atomic<std::uint64_t>& next_claim, std::uint64_t limit, std::uint64_t chunk,
                        std::uint64_t* first, std::uint64_t* end) {
  std::uint64_t next = next_claim.load(std::memory_order_acquire);
  while (next < limit) {
    const std::uint64_t stop = limit - next < chunk ? limit : next + chunk;
    if (next_claim.compare_exchange_weak(next, stop, std::memory_order_acq_rel)) {
      *first = next;
      *end = stop;
      return true;
    }
  }
  return false;
}

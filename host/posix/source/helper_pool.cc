// SPDX-License-Identifier: MIT
#include "host/posix/source/helper_pool.h"

#include <limits.h>

#include <csignal>

namespace {

// One piece of work; false when there was none to claim, after the test's hook for that moment.
bool work_once(const HelperWork& work, int helper) {
  if (work.work_once(work.source, helper)) return true;
  if (work.before_sleep.no_work != nullptr) work.before_sleep.no_work(work.before_sleep.context, helper);
  return false;
}

// Sleeps while the helper is set aside, until the count rises past it or the pool stops.
void set_aside(HelperPool& pool, int helper) {
  pthread_mutex_lock(&pool.lock);
  ++pool.helpers_set_aside;
  while (helper >= pool.active.load(std::memory_order_acquire) && !pool.stopping.load(std::memory_order_acquire)) {
    if (pool.work.before_sleep.call != nullptr) pool.work.before_sleep.call(pool.work.before_sleep.context, helper);
    pthread_cond_wait(&pool.work_came, &pool.lock);
  }
  --pool.helpers_set_aside;
  pthread_mutex_unlock(&pool.lock);
}

void* helper_main(void* argument) {
  auto& pool = *static_cast<HelperPool*>(argument);
  const HelperWork& work = pool.work;
  const int helper = pool.next_helper.fetch_add(1);
  work.prepare(work.source, helper);
  while (!pool.stopping.load(std::memory_order_acquire)) {
    if (helper >= pool.active.load(std::memory_order_acquire)) {
      set_aside(pool, helper);
      continue;
    }
    // Read before trying to claim: work that comes after it wakes this thread.
    const std::uint64_t seen = work.progress->load(std::memory_order_acquire);
    if (work_once(work, helper)) continue;
    if (work.all_claimed(work.source)) break;
    pthread_mutex_lock(&pool.lock);
    ++pool.helpers_waiting;
    while (work.progress->load(std::memory_order_acquire) == seen && !pool.stopping.load(std::memory_order_acquire)) {
      if (work.before_sleep.call != nullptr) work.before_sleep.call(work.before_sleep.context, helper);
      pthread_cond_wait(&pool.work_came, &pool.lock);
    }
    --pool.helpers_waiting;
    pthread_mutex_unlock(&pool.lock);
  }
  return nullptr;
}

}  // namespace

void helper_pool_init(HelperPool& pool, const HelperWork& work) {
  pool.work = work;
  pool.started = 0;
  pool.next_helper.store(0, std::memory_order_relaxed);
  pool.stopping.store(false, std::memory_order_relaxed);
  pthread_mutex_init(&pool.lock, nullptr);
  pthread_cond_init(&pool.work_came, nullptr);
  pthread_cond_init(&pool.done, nullptr);
  pool.helpers_waiting = 0;
  pool.caller_waiting = false;
  pool.active.store(HELPERS_MAX, std::memory_order_relaxed);
  pool.helpers_set_aside = 0;
}

int helper_pool_start(HelperPool& pool, int count) {
  if (count > HELPERS_MAX) count = HELPERS_MAX;
  pthread_attr_t attributes;
  if (count <= 0 || pthread_attr_init(&attributes) != 0) return 0;
  pthread_attr_setstacksize(&attributes, 64 * 1024 > PTHREAD_STACK_MIN ? 64 * 1024 : PTHREAD_STACK_MIN);
  // Signals stay with the caller's thread.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // A new thread inherits its creator's mask, so signals are blocked around the creation and the
  // caller's mask is put back after it.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  // The first failure ends the loop, which keeps the threads to join in the first `started`
  // places.
  while (pool.started < count && pthread_create(&pool.threads[pool.started], &attributes, helper_main, &pool) == 0) {
    ++pool.started;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return pool.started;
}

void helper_pool_wake_helpers(HelperPool& pool) {
  if (pool.started == 0) return;
  pthread_mutex_lock(&pool.lock);
  if (pool.helpers_waiting != 0) pthread_cond_broadcast(&pool.work_came);
  pthread_mutex_unlock(&pool.lock);
}

void helper_pool_wake_caller(HelperPool& pool) {
  pthread_mutex_lock(&pool.lock);
  if (pool.caller_waiting) pthread_cond_signal(&pool.done);
  pthread_mutex_unlock(&pool.lock);
}

void helper_pool_wait(HelperPool& pool, const std::atomic<std::uint64_t>& done, std::uint64_t value) {
  pthread_mutex_lock(&pool.lock);
  pool.caller_waiting = true;
  // The signal may be for another piece of work, so the value is checked again after each wake.
  while (done.load(std::memory_order_acquire) != value) {
    if (pool.work.before_sleep.call != nullptr) pool.work.before_sleep.call(pool.work.before_sleep.context, -1);
    pthread_cond_wait(&pool.done, &pool.lock);
  }
  pool.caller_waiting = false;
  pthread_mutex_unlock(&pool.lock);
}

void helper_pool_set_active(HelperPool& pool, int count) {
  const int before = pool.active.exchange(count, std::memory_order_acq_rel);
  // Under the lock: a helper that saw the old count and is about to sleep sees this one first.
  pthread_mutex_lock(&pool.lock);
  if (count > before && pool.helpers_set_aside != 0) pthread_cond_broadcast(&pool.work_came);
  pthread_mutex_unlock(&pool.lock);
}

int helper_pool_set_aside(HelperPool& pool) {
  pthread_mutex_lock(&pool.lock);
  const int asleep = pool.helpers_set_aside;
  pthread_mutex_unlock(&pool.lock);
  return asleep;
}

void helper_pool_stop(HelperPool& pool) {
  pool.stopping.store(true, std::memory_order_release);
  pthread_mutex_lock(&pool.lock);
  pthread_cond_broadcast(&pool.work_came);
  pthread_mutex_unlock(&pool.lock);
  // A helper in the middle of a piece of work finishes it first, so this can take as long as that
  // piece.
  for (int i = 0; i < pool.started; ++i) pthread_join(pool.threads[i], nullptr);
  pool.started = 0;
  pthread_cond_destroy(&pool.done);
  pthread_cond_destroy(&pool.work_came);
  pthread_mutex_destroy(&pool.lock);
}

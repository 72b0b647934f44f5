/*
 * Creates threads one by one until the count or the first failure, leaving the started ones at the
 * array's front.
 */
#include "host/posix/helper_threads.h"

#include <limits.h>

#include <csignal>

int start_helper_threads(pthread_t* threads, int count, void* (*body)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  pthread_attr_setstacksize(&attributes, 64 * 1024 > PTHREAD_STACK_MIN ? 64 * 1024 : PTHREAD_STACK_MIN);
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // New threads inherit their creator's mask, so the caller blocks signals until the last is
  // created.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  int started = 0;
  while (started < count && pthread_create(&threads[started], &attributes, body, argument) == 0) ++started;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

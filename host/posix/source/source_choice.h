// How the search reads a directory, chosen in one place: how many helper
// threads describe entries besides the caller (from the CPUs the process may
// use, and more once describing is seen to wait), whether a directory is read
// by ranges of its name hashes, and the most helpers ever started. Built
// without threads, every directory is read one name at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/posix/source/entry_source.h"

// How a directory is read.
enum class ReadingWay : std::uint8_t {
  chosen,     // by ranges where the directory allows it and there are helpers enough, else from start to end
  from_start, // from start to end, the helpers describing ahead
  by_ranges,  // by ranges of name hashes where the directory allows it, whatever the helpers
};

// Called by a thread of a search's helpers, or by the caller's thread waiting
// for them, just before it sleeps, with the lock that wakes it held: `sleeper`
// is -1 for the caller's thread, else the helper's number. The program
// leaves it null; a test makes work end, or the search close, at that moment.
// `no_work`, when not null, is called by a helper that has just found no work
// to claim, before it looks whether it may sleep, without the lock: a test
// publishes work at that moment.
struct SleepHook {
  void (*call)(void* context, int sleeper);
  void* context;
  void (*no_work)(void* context, int helper) = nullptr;
};

struct WaitClocks;  // what describes are timed by (describe_waits.h)

// Where describing waits (a network or FUSE mount, a cold disk), this many
// helpers describe ahead of the reader, whatever the CPUs: threads that wait
// cost no CPU.
constexpr int HELPERS_MAX_WAITING = 63;

struct SearchTuning {
  int helper_threads;            // threads that describe entries besides the caller
  std::size_t helpers_after;     // start them once this many matching entries wait
  ReadingWay way = ReadingWay::chosen;
  std::size_t range_bytes = 256 * 1024;  // the memory one range read ahead may take at most
  int waiting_helpers = HELPERS_MAX_WAITING;  // helpers, whatever the CPUs, once describing waits; 0: never more
  unsigned caller_yields = 63;   // times the caller's thread yields, waiting for a range, before it sleeps
  SleepHook before_sleep = {nullptr, nullptr};
  const WaitClocks* wait_clocks = nullptr;  // what describes are timed by; null: the system's clocks
};

// The most helpers that are started, whatever the tuning asks.
constexpr int HELPERS_MAX = 63;
// Reading by ranges costs each thread more than reading from start to end
// with helpers that describe ahead (a seek makes the kernel hash a block's
// names again); it wins with this many helpers and more. Measured at a
// million entries: with 1 to 3 helpers it is 10 to 40% slower, with 5 it is
// 10% faster, with 14 twice as fast.
constexpr int RANGE_READING_HELPERS = 5;

// One helper fewer than the CPUs this process may run on: none on a single
// CPU, or when built without threads; HELPERS_MAX_WAITING where describing waits.
SearchTuning default_search_tuning();

// Ranges for a hashed directory of about `entries` entries: a few hundred
// entries each; 0 when the directory is too small to be worth it.
std::uint64_t ranges_for(std::uint64_t entries);

// The source for the open directory of `input`, the way `tuning` says. 0 or ENOMEM.
int open_entry_source(const SourceInput& input, const SearchTuning& tuning, EntrySource* source);
// The source for the directory read again from start to end, after a
// source gave READ_AGAIN_FROM_START. 0 or ENOMEM.
int open_source_from_start(const SourceInput& input, const SearchTuning& tuning, EntrySource* source);

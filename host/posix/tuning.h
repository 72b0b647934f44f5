// SPDX-License-Identifier: MIT
// How the POSIX search reads a directory, and every figure of that reading
// that was measured, each with the measurement that set it: how many helper
// threads describe entries besides the caller and when they start, when a
// directory is read by ranges of its name hashes, the sizes of the windows
// and buffers, and how describing is seen to wait. The performance notes
// (doc/performance.md) quote these figures by their names. Apart from them,
// in a section of their own, the seams through which tests take the
// system's place.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Helpers

// The most helpers a search starts, whatever the tuning asks: a pool holds
// room for this many threads besides the caller's, 64 in all.
constexpr int HELPERS_MAX = 63;
// Where describing waits (a network or FUSE mount, a cold disk): all the
// helpers a pool has describe ahead of the reader, whatever the CPUs, since
// threads that wait cost no CPU.
constexpr int HELPERS_WHEN_WAITING = HELPERS_MAX;
// Describing ahead of one reader keeps this many helpers busy at most; more
// would only wait for the names.
constexpr int AHEAD_HELPERS = 7;
// Helpers start once this many matching entries wait to be described: a
// smaller directory is listed before threads would have started.
constexpr std::size_t HELPERS_AFTER = 256;
// Reading by ranges costs each thread more than reading from start to end
// with helpers that describe ahead (a seek makes the kernel hash a block's
// names again); it wins with this many helpers and more. Measured at a
// million entries: with 1 to 3 helpers it is 10 to 40% slower, with 5 it is
// 10% faster, with 14 twice as fast.
constexpr int RANGE_READING_HELPERS = 5;

// ---- Describing ahead, from start to end

// Entries read ahead of the one delivered, at most: a power of two. The
// window stays this size however deep the pool, so memory does not grow
// with it.
constexpr std::size_t WINDOW = 1024;
// The window is read full again once fewer than this many entries wait.
constexpr std::size_t REFILL_BELOW = WINDOW / 2;
// Entries read before the helpers may take them. Refilling the window after
// every 64 entries instead of every 512 while the pool is deep changed the
// slow file system's times by 2% or less, either way.
constexpr std::size_t PUBLISH_EVERY = 64;
// Entries a thread takes at once.
constexpr std::uint64_t CLAIM_CHUNK = 8;
// Room for the names of the window longer than a slot holds (a FUSE or
// network mount may allow up to 1,024 bytes and more): 63 of 1,024 bytes,
// so that the deepest pool has one each. Its pages are touched only by such
// names. Through the slow file system at 0.3 ms per getattr, 2,000 entries
// of 300-byte names took 0.15 to 0.18 s with it, 2.7 to 3.8 s holding each
// long name in the directory's buffer alone.
constexpr std::size_t LONG_NAME_BYTES = 64 * 1024;

// ---- Reading by ranges of name hashes

// Entries a range holds, about: a directory is cut into a power of two of
// ranges of about this many.
constexpr std::uint64_t ENTRIES_PER_RANGE = 256;
// Fewer ranges than this: the directory is read as fast from start to end.
constexpr std::uint64_t RANGES_AT_LEAST = 8;
// A directory cut into SPARSE_RANGES_AT_LEAST ranges or more is judged once
// the first 64th of them is delivered: where they held fewer names than a
// sixteenth of ENTRIES_PER_RANGE each, it holds far fewer names than its
// size says, and the rest is read from start to end. A directory's size
// counts 32 bytes a name: a million names of 14 bytes are taken for 1.5
// million, 244 names a range; names of 255 bytes for 8 times their count,
// 32 a range. A directory of 400,000 names emptied to 2,000 is taken for
// 756,000, about one name a range, where reading by ranges on 15 CPUs took
// 385 to 485 ms against 11 to 22 ms from start to end, and 25 ms judged so.
constexpr std::uint64_t SPARSE_RANGES_AT_LEAST = 512;
constexpr std::uint64_t SPARSE_JUDGED_AFTER_SHARE = 64;
constexpr std::uint64_t SPARSE_BELOW_SHARE = 16;
// The most ranges: as many as a directory has hashes to set a position to.
constexpr std::uint64_t RANGES_MAX = std::uint64_t{1} << 31;
// Ranges in flight at most, each in a slot of its own: two for each thread,
// at least four.
constexpr std::size_t RANGES_IN_FLIGHT_MAX = 32;
// The memory one range read ahead may take at most; one that needs more is
// read again as it is delivered.
constexpr std::size_t RANGE_BYTES = 256 * 1024;
// Times the caller's thread yields, waiting for a range, before it sleeps.
constexpr unsigned CALLER_YIELDS = 63;
// Open files kept free for each thread, the caller's too (it opens the
// directory once more for each range before it closes the file it read the
// last one with), and besides, for the C library's own (it reads the CPUs'
// count from a file as the first helper makes its first allocation).
constexpr int SPARE_FILES_PER_THREAD = 1;
constexpr int SPARE_FILES_BESIDES = 1;

// ---- How many helpers work, as the reading by ranges goes (source/helper_count.h)

// A step of the count: the entries described and the CPU time spent are
// measured over at least this long, and at least this many entries
// delivered (the ranges in flight, RANGES_IN_FLIGHT_MAX of about
// ENTRIES_PER_RANGE, are read in the step before). A cold million on all 15
// CPUs (1.4 to 1.6 s) takes 60 to 75 steps; a warm million (0.1 s) about 5.
constexpr std::int64_t HELPER_STEP_NS = 20 * 1000 * 1000;
constexpr std::uint64_t HELPER_STEP_ENTRIES_AT_LEAST = RANGES_IN_FLIGHT_MAX * ENTRIES_PER_RANGE;
// A probe's steps, and which of them work at the count probed (the others
// at the count held), in the order of the Thue-Morse sequence: each pair of
// steps has one of each, and a rate that drifts along the directory, up or
// down, weighs on both counts alike. In a synthetic reading with its best
// at 8 threads whose rate rose by 3% a step, the count judged by 3 steps
// held before 3 probed kept 83% of the entries of the best fixed count;
// judged in this order, 97%.
constexpr int HELPER_PROBE_STEPS = 8;
constexpr bool HELPER_PROBE_ORDER[HELPER_PROBE_STEPS + 1] = {true, false, false, true, false, true, true, false, false};
// After 2, 4 and 6 of its steps, a probe is judged where the rates of the
// two counts are further apart than this share; after all 8, by the shares
// below. Traced on the cold million, single steps at 7 helpers differed from
// their mean by 5% (one standard deviation), at 14 helpers by 16%; the
// first probe, 14 helpers against 7, saw 340,000 entries a second against
// 710,000, and was judged after its first pair.
constexpr double HELPER_TOLD_APART[HELPER_PROBE_STEPS / 2 - 1] = {0.30, 0.15, 0.10};
// Rates within this share of each other are the same rate, and costs within
// this share the same cost: fewer helpers are kept where they keep the rate
// at less CPU per entry. More are kept only where they raise the rate by
// more than HELPER_MORE_PAY. Four steps summed at 7 helpers differ by about
// 3% from four others; from 7 to 9 helpers the cold million's rate is flat
// (720,000 to 785,000 entries a second at each), where 5 are 15% slower.
constexpr double HELPER_SAME_RATE = 0.03;
constexpr double HELPER_SAME_COST = 0.05;
constexpr double HELPER_MORE_PAY = 0.05;
// Steps held whose summed rate is compared with the one last judged: one
// that moved by more than HELPER_RATE_CHANGED says the machine changed
// under the reading, and the next probe comes soon.
constexpr int HELPER_RECENT_STEPS = 3;
constexpr double HELPER_RATE_CHANGED = 0.30;
// Steps held before the first probe, and before each after one that did not
// pay, twice as many each time up to the most. The first step, of threads
// starting and the blocks of inodes coming in, is never judged: on the
// cold million it took 100 to 120 ms at 7 helpers and at 14 alike.
constexpr int HELPER_PROBE_WAIT_FIRST = 1;
constexpr int HELPER_PROBE_WAIT_MOST = 64;
// A probe is made only where at least this many steps are left, by the
// directory's size: a probe of fewer can cost a scaling disk half its rate
// for a step or two, and a probe that pays gains only in the steps after it.
// A warm million on all 15 CPUs runs 8 to 15 steps (3 to 6.5 million
// entries a second: whether the kernel's lists of dentries are contended
// changes from run to run and within one), never probed; a cold one, 60 or
// more, probed from its second step on.
constexpr std::uint64_t HELPER_PROBE_PAYS_STEPS = 4 * HELPER_PROBE_STEPS;

// ---- Linux's reads of a directory

// Large enough that a directory of a million entries takes a few hundred reads.
constexpr std::size_t READ_BUFFER_BYTES = 64 * 1024;
// After a seek the reads are for a range of a few hundred entries: the
// kernel fills what a read asks for, past the range's end too.
constexpr std::size_t RANGE_READ_BYTES = 12 * 1024;

// ---- The describe clock: whether describing waits

// Describes timed one at a time: the first SAMPLED_FIRST of a thread's, then
// one in SAMPLE_EVERY. Timed by the monotonic clock alone, a sample costs no
// call into the system.
constexpr std::uint32_t SAMPLED_FIRST = 16;
constexpr std::uint32_t SAMPLE_EVERY = 64;
// Samples judged together: describing waits where at least half of them
// slept, and slept longer than the others worked. A disk that sleeps now
// and then for a block of inodes, but mostly works, does not wait: more
// threads than CPUs would only take turns there.
constexpr std::uint32_t SAMPLES_JUDGED = 8;
// A sample this long is timed closely, and so are the describes after it;
// a sleep shorter than this (a lock another thread held a moment) is no
// wait for a device or a server. On a warm local disk a stat never takes
// this long.
constexpr std::int64_t SLEPT_AT_LEAST_NS = 50 * 1000;
// A helper times none of its first describes (its first two claims of 8
// entries): in them it touches its stack for the first time, and a fault
// there can sleep behind another helper's start, which is no wait.
constexpr std::uint32_t HELPER_UNTIMED_FIRST = 2 * CLAIM_CHUNK;
// On one CPU, once the helpers have ended and describing waits again, they
// describe at least this many entries before they may end again, and four
// times as many after each further end. Where the waits come and go faster
// than a pool starts and ends (a server whose latency switches every 50
// requests), each end left the reader alone in waits until it saw them
// again: without this, 20,000 entries whose waits switch every 25 describes
// started and ended the pool 21 to 25 times and left the reader 3.6 to 4.8 s
// of waits alone. Staying deep for good instead cost a cold disk, which goes
// deep twice at its start, 18 s against 11 s on one CPU.
constexpr std::uint64_t DEEP_AT_LEAST_AFTER_AN_END = 4096;

// ---- How one search reads

// How the caller asks a directory to be read; how it is read at each moment
// is the reading's own (DirectoryReading::Mode), which may change mid-run.
enum class ReadingWay : std::uint8_t {
  automatic,   // by ranges where the directory allows it and there are RANGE_READING_HELPERS, else from start to end
  from_start,  // from start to end, the helpers describing ahead
  by_ranges,   // by ranges of name hashes where the directory allows it, whatever the helpers
};

// ---- The test seams: not tuning, but what a test puts in place of the system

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

struct ClockSource;  // what describes are timed by (source/describe_clock.h)

// Called by the reading's owner at the end of each step of the count of
// helpers at work (reading by ranges), with the count its measurements
// chose and the most: gives the count to set. The program leaves it null; a
// test forces counts, or feeds the controller measurements of its own.
// `step_entries`, when not 0, makes each step that many entries long,
// whatever its time.
struct HelperCountHook {
  int (*choose)(void* context, int chosen, int most);
  void* context;
  std::uint64_t step_entries = 0;
};

// Both null in the program.
struct SearchSeams {
  SleepHook before_sleep = {nullptr, nullptr};
  const ClockSource* clock_source = nullptr;  // what describes are timed by; null: the system's clocks
  HelperCountHook helper_count = {nullptr, nullptr};
};

// ---- The tuning of one search

struct SearchTuning {
  int helper_threads;         // threads that describe entries besides the caller
  std::size_t helpers_after;  // start them once this many matching entries wait
  ReadingWay way = ReadingWay::automatic;
  std::size_t range_bytes = RANGE_BYTES;
  int waiting_helpers = HELPERS_WHEN_WAITING;  // helpers, whatever the CPUs, once describing waits; 0: never more
  unsigned caller_yields = CALLER_YIELDS;
  SearchSeams seams = {};
};

// The tuning the program searches with, given by the reading's chooser
// (source/reading.cc): one helper fewer than the CPUs this process may run
// on (of which a reading takes at most HELPERS_MAX), starting after
// HELPERS_AFTER entries; none on a single CPU, or when built without
// threads; HELPERS_WHEN_WAITING where describing waits.
SearchTuning default_search_tuning();

// SPDX-License-Identifier: MIT
// How deep the source of entries goes where describing waits, judged by
// clocks that the describes of a directory in memory advance: a wait costs no
// real sleep, so the rule is shown whatever the load and under the sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/posix/source/describe_clock.h"
#include "host/posix/source/reading.h"
#include "search/wildcard.h"

namespace {

constexpr std::int64_t WAIT_NS = 1000 * 1000;  // a describe that waits, as for a server 1 ms away
constexpr std::int64_t BLOCK_NS = 100 * 1000;  // one that reads a block of inodes of a cold disk
constexpr std::int64_t WORK_NS = 5 * 1000;     // one that does not wait

// Each thread's time and sleeps, advanced only by the describes it makes.
thread_local std::int64_t thread_now_ns = 0;
thread_local long thread_sleeps = 0;
// The describes the thread made, and the listing it made them in.
thread_local std::uint64_t thread_describes = 0;
thread_local std::uint64_t thread_describes_in = 0;
std::atomic<std::uint64_t> listings_made{0};

std::int64_t fake_now_ns() { return thread_now_ns; }
long fake_sleeps() { return thread_sleeps; }
const ClockSource FAKE_CLOCKS = {fake_now_ns, fake_sleeps};

// How long the nth describe the directory serves sleeps; 0: not at all.
struct Latency {
  const char* what;
  std::int64_t (*sleeps_ns)(std::uint64_t request);
};

// A directory of numbered names in memory, whose describes wait as
// `latency` says, counted in the order they are served, as a server counts
// its requests; with `helpers_start_slowly`, each helper's first 16
// describes wait too, as where a helper's first touches of its stack sleep
// behind the start of others. It notes which thread described each entry,
// and how many threads did.
struct TimedDirectory {
  explicit TimedDirectory(std::size_t entries, Latency served, bool slow_start)
      : names(entries), latency(served), helpers_start_slowly(slow_start), by_caller(new std::atomic<bool>[entries]) {
    for (std::size_t i = 0; i < entries; ++i) names[i] = std::to_string(i);
  }

  // Only what describing ahead calls: reading, describing, readying a helper.
  DirectoryAccess access() {
    DirectoryAccess access{};
    access.context = this;
    access.read = read_name;
    access.describe = describe;
    access.prepare_helper = prepare_helper;
    return access;
  }

  std::vector<std::string> names;
  Latency latency;
  bool helpers_start_slowly;
  std::uint64_t listing = ++listings_made;
  std::atomic<int> describers{0};
  std::size_t next = 0;  // the reader's place
  std::atomic<std::uint64_t> requests{0};
  std::unique_ptr<std::atomic<bool>[]> by_caller;
  std::thread::id caller = std::this_thread::get_id();
  std::int64_t caller_waited_ns = 0;  // in the waits of the describes the caller made

 private:
  static TimedDirectory* self(void* context) { return static_cast<TimedDirectory*>(context); }
  static int read_name(void* context, OpenDirectory*, DirName* name) {
    TimedDirectory* directory = self(context);
    if (directory->next == directory->names.size()) return READ_END;
    const std::string& found = directory->names[directory->next++];
    *name = {found.c_str(), found.size(), EntryKind::regular, 0};
    return 0;
  }
  static int describe(void* context, OpenDirectory*, const char* name, EntryStat* stat) {
    TimedDirectory* directory = self(context);
    const std::size_t index = std::strtoul(name, nullptr, 10);
    const bool on_caller = std::this_thread::get_id() == directory->caller;
    directory->by_caller[index].store(on_caller);
    if (thread_describes_in != directory->listing) {
      thread_describes_in = directory->listing;
      thread_describes = 0;
      ++directory->describers;
    }
    const bool starting = directory->helpers_start_slowly && !on_caller && thread_describes++ < 16;
    const std::int64_t served_ns = directory->latency.sleeps_ns(directory->requests++);
    const std::int64_t sleeps_ns = starting && served_ns == 0 ? WAIT_NS : served_ns;
    if (sleeps_ns != 0) {
      thread_now_ns += sleeps_ns;
      ++thread_sleeps;
      if (on_caller) directory->caller_waited_ns += sleeps_ns;
    } else {
      thread_now_ns += WORK_NS;
    }
    *stat = {EntryKind::regular, false, false, index, 0};
    return 0;
  }
  static void prepare_helper(void*) {}
};

// What a listing of the directory delivered, and how its describing went.
struct Listing {
  std::vector<std::string> names;
  int changes = 0;                   // of who described, caller or helpers, in the order of the entries
  std::size_t last_by_caller = 0;    // the caller described entries up to this one
  std::size_t first_by_helpers = 0;  // the first entry a helper described; 0 for none
  std::int64_t caller_waited_ns = 0;
  int describers = 0;                       // threads that described entries, the caller's among them
  std::vector<std::size_t> deep_stretches;  // the runs of entries that helpers described, in order
};

Listing list(std::size_t entries, Latency latency, int helpers, bool helpers_start_slowly = false) {
  TimedDirectory directory(entries, latency, helpers_start_slowly);
  const DirectoryAccess access = directory.access();
  WildcardPattern* pattern = nullptr;
  EXPECT_EQ(compile_wildcard("*", 1, &pattern), 0);
  SearchTuning tuning{helpers, 0, ReadingWay::from_start};
  tuning.seams.clock_source = &FAKE_CLOCKS;
  DirectoryReading reading;
  open_reading(reading, SourceInput{&access, nullptr, pattern}, tuning);
  Listing listing;
  DescribedEntry entry;
  int result;
  while ((result = reading_next(reading, &entry)) == 0) {
    EXPECT_EQ(entry.error, 0);
    EXPECT_EQ(entry.stat.size, listing.names.size());
    listing.names.emplace_back(entry.name, entry.name_length);
  }
  EXPECT_EQ(result, READ_END);
  close_reading(reading);
  free_wildcard(pattern);
  for (std::size_t i = 0; i < entries; ++i) {
    if (i > 0 && directory.by_caller[i].load() != directory.by_caller[i - 1].load()) ++listing.changes;
    if (directory.by_caller[i].load()) listing.last_by_caller = i;
    if (!directory.by_caller[i].load() && listing.first_by_helpers == 0) listing.first_by_helpers = i;
    if (directory.by_caller[i].load()) continue;
    if (i == 0 || directory.by_caller[i - 1].load()) listing.deep_stretches.push_back(0);
    ++listing.deep_stretches.back();
  }
  listing.caller_waited_ns = directory.caller_waited_ns;
  listing.describers = directory.describers.load();
  return listing;
}

std::int64_t waiting_if(bool waits) { return waits ? WAIT_NS : 0; }

const Latency NEVER = {"never waiting", [](std::uint64_t) { return std::int64_t{0}; }};
const Latency ALWAYS = {"always waiting", [](std::uint64_t) { return WAIT_NS; }};
// A server whose latency switches on and off every 50 requests, and each
// describe a lookup and a getattr: 25 describes wait, 25 do not, and so on.
const Latency FLAPPING = {"waiting for 25 describes in 50",
                          [](std::uint64_t request) { return waiting_if(request / 25 % 2 == 0); }};
// One that starts the other way round: the first describes do not wait.
const Latency FLAPPING_LATE = {"waiting for 25 describes in 50, from the 25th",
                               [](std::uint64_t request) { return waiting_if(request / 25 % 2 == 1); }};
// Waits that come back soon after the reader went alone: the first 300
// describes wait, and 1,000 from the 2,000th.
const Latency BACK_SOON = {
    "waiting for the first 300 describes, and again for 1,000 from the 2,000th",
    [](std::uint64_t request) { return waiting_if(request < 300 || (request >= 2000 && request < 3000)); }};
const Latency AT_FIRST = {"waiting for the first 300 describes",
                          [](std::uint64_t request) { return waiting_if(request < 300); }};
// A cold disk: at first most describes read a block of inodes, then a run
// of 8 describes does now and then (one run in 40, scattered), which judged
// on the describes right after one of them looks like a wait, but is not:
// deep, alone, and alone to the end.
const Latency COLD = {"a cold disk", [](std::uint64_t request) {
                        const bool in_a_run = (request / 8 * 2654435761u >> 16) % 40 == 0;
                        return request < 300 || in_a_run ? BLOCK_NS : std::int64_t{0};
                      }};

constexpr std::size_t ENTRIES = 20000;

// On one CPU: deep while describing waits and alone while it works, but a
// wait that comes and goes ends the pool only after ever longer stretches
// deep, it is seen within a few samples of the first that waits, and the
// reader waits alone for a small part of it (never deep, it would wait 10 s).
TEST(DescribeClock, OnOneCpuTheDepthChangesAtMostAsOftenAsTheRuleAllows) {
  const std::vector<std::string> expected = list(ENTRIES, NEVER, 0).names;
  ASSERT_EQ(expected.size(), ENTRIES);
  // Deep, alone, deep for DEEP_AT_LEAST_AFTER_AN_END entries or more, alone,
  // deep for four times as many, past the end.
  const int most_changes = 5;
  const struct {
    Latency latency;
    int fewest_changes;
    int most_changes;
    std::int64_t most_waited_alone_ns;  // in the waits of the describes the reader made alone
    std::size_t deep_by;                // helpers describe from this entry at the latest
    bool deep_twice = false;            // the waits come back once the reader is alone again
  } cases[] = {
      {NEVER, 0, 0, 0, ENTRIES},
      {ALWAYS, 1, 1, 10 * WAIT_NS, 9},
      {AT_FIRST, 2, 2, 10 * WAIT_NS, 9},
      {COLD, 2, 2, INT64_MAX, 9},  // alone, it reads its blocks of inodes itself
      {FLAPPING, 1, most_changes, 1000 * WAIT_NS, 9},
      // The first 16 describes do not wait; the sample of the 128th does.
      {FLAPPING_LATE, 1, most_changes, 1000 * WAIT_NS, 137},
      // Deep, alone, then waiting alone until 8 samples 64 apart are judged, and deep again.
      {BACK_SOON, 4, 4, 1000 * WAIT_NS, 9, true},
  };
  for (const auto& c : cases) {
    for (int run = 0; run < 3; ++run) {
      const Listing listing = list(ENTRIES, c.latency, 0);
      EXPECT_TRUE(listing.names == expected) << c.latency.what;
      EXPECT_GE(listing.changes, c.fewest_changes) << c.latency.what << ", run " << run;
      EXPECT_LE(listing.changes, c.most_changes) << c.latency.what << ", run " << run;
      EXPECT_LE(listing.caller_waited_ns, c.most_waited_alone_ns) << c.latency.what << ", run " << run;
      if (c.deep_by < ENTRIES) {
        EXPECT_LE(listing.first_by_helpers, c.deep_by) << c.latency.what << ", run " << run;
      }
      // Deep once more after an end: for DEEP_AT_LEAST_AFTER_AN_END entries at least.
      if (c.deep_twice) {
        EXPECT_GE(listing.deep_stretches.size(), 2u) << c.latency.what << ", run " << run;
      }
      if (listing.deep_stretches.size() >= 2) {
        EXPECT_GE(listing.deep_stretches[1], DEEP_AT_LEAST_AFTER_AN_END) << c.latency.what << ", run " << run;
      }
    }
  }
  // Once it works again the reader describes the rest alone.
  EXPECT_EQ(list(ENTRIES, AT_FIRST, 0).last_by_caller, ENTRIES - 1);
  EXPECT_EQ(list(ENTRIES, COLD, 0).last_by_caller, ENTRIES - 1);
}

// With helpers from the CPUs, up to the most that describe ahead, a wait that
// comes and goes is seen as soon as on one CPU, and however describing waits
// the entries are those of one reader alone.
TEST(DescribeClock, TheEntriesAreThoseOfOneReaderAtEveryDepth) {
  const std::vector<std::string> expected = list(ENTRIES, NEVER, 0).names;
  for (int helpers : {1, 3, 7, HELPERS_MAX}) {
    for (const Latency& latency : {ALWAYS, FLAPPING, FLAPPING_LATE, AT_FIRST}) {
      const Listing listing = list(ENTRIES, latency, helpers);
      EXPECT_TRUE(listing.names == expected) << latency.what << ", " << helpers << " helpers";
      EXPECT_LE(listing.caller_waited_ns, 1000 * WAIT_NS) << latency.what << ", " << helpers << " helpers";
    }
  }
}

// Helpers that wait only in their first describes, where they touch their
// stacks, are not taken for describing that waits: no more helpers start
// than the CPUs give.
TEST(DescribeClock, AHelperWaitingOnlyInItsFirstDescribesStartsNoMoreHelpers) {
  const std::vector<std::string> expected = list(ENTRIES, NEVER, 0).names;
  for (int helpers : {1, 3, 7}) {
    for (int run = 0; run < 3; ++run) {
      const Listing listing = list(ENTRIES, NEVER, helpers, true);
      EXPECT_TRUE(listing.names == expected) << helpers << " helpers, run " << run;
      EXPECT_LE(listing.describers, helpers + 1) << helpers << " helpers, run " << run;
    }
  }
}

}  // namespace

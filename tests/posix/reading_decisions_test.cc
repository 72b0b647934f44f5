// SPDX-License-Identifier: MIT
// What a directory's reading decides, read off the decisions themselves and
// never off a time: the ranges a hashed directory is cut into, the helpers
// each tuning starts, when the helpers describing ahead may take the names
// being read, and where the long names wait for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/posix/source/describe_ahead.h"
#include "host/posix/source/describe_clock.h"
#include "host/posix/source/reading.h"
#include "host/posix/tuning.h"
#include "search/wildcard.h"
#include "tests/posix/fake_directory.h"
#include "tests/posix/test_support.h"

namespace {

// What reading the fake's directory "d" whole gave.
struct Read {
  std::vector<std::string> names;
  int end;           // what the last call gave
  int most_helpers;  // the most threads besides the caller's while it was read
};

Read read_whole(FakeDirectory& directory, const SearchTuning& tuning) {
  const DirectoryAccess access = directory.access();
  OpenDirectory* opened = nullptr;
  EXPECT_EQ(access.open(access.context, "d", &opened), 0);
  WildcardPattern* pattern = nullptr;
  EXPECT_EQ(compile_wildcard("*", 1, &pattern), 0);
  Read read{{}, 0, 0};
  const int before = threads_now();
  auto count_helpers = [&] { read.most_helpers = std::max(read.most_helpers, threads_now() - before); };
  DirectoryReading reading;
  open_reading(reading, SourceInput{&access, opened, pattern}, tuning);
  count_helpers();
  DescribedEntry entry;
  while ((read.end = reading_next(reading, &entry)) == 0) {
    read.names.emplace_back(entry.name, entry.name_length);
    // Helpers end only as the reading closes, or once every range is claimed.
    if (read.names.size() % 64 == 1) count_helpers();
  }
  count_helpers();
  close_reading(reading);
  free_wildcard(pattern);
  access.close(access.context, opened);
  return read;
}

// Names `tag`0 on, each padded with 'z' to `length`, spread evenly over the hashes.
std::vector<FakeEntry> numbered(const char* tag, std::uint64_t count, std::size_t length = 0) {
  std::vector<FakeEntry> entries;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string name = tag + std::to_string(i);
    if (name.size() < length) name.append(length - name.size(), 'z');
    entries.push_back({name, EntryKind::regular, 0, i, (i + 1) * (END_OF_HASHES / (count + 2))});
  }
  return entries;
}

std::vector<std::string> names_of(const std::vector<FakeEntry>& entries) {
  std::vector<std::string> names;
  for (const FakeEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// A hashed directory is cut into a power of two of ranges of about
// ENTRIES_PER_RANGE entries, and read by ranges only from RANGES_AT_LEAST
// of them; never into more ranges than it has hashes for.
TEST(ReadingDecisions, RangesForADirectoryAtTheEdgesOfEachCount) {
  const struct {
    std::uint64_t entries;
    std::uint64_t ranges;
  } cases[] = {
      {0, 0},
      {511, 0},
      {2047, 0},  // 4 ranges of 512: fewer than RANGES_AT_LEAST
      {2048, 8},
      {4095, 8},
      {4096, 16},
      {8191, 16},
      {8192, 32},
      {(std::uint64_t{1} << 39) - 1, std::uint64_t{1} << 30},
      {std::uint64_t{1} << 39, RANGES_MAX},
      {UINT64_MAX, RANGES_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ranges_for(c.entries), c.ranges) << c.entries << " entries";
}

SearchTuning tuned(int helpers, ReadingWay way, int waiting, const ClockSource* clocks = nullptr,
                   std::size_t helpers_after = 0) {
  SearchTuning tuning{helpers, helpers_after, way};
  tuning.waiting_helpers = waiting;
  tuning.seams.clock_source = clocks;
  return tuning;
}

// The helpers each tuning starts, counted by the threads alive while the
// directory is read: those of the CPUs, at most AHEAD_HELPERS describing
// ahead of one reader and all of them reading ranges; beyond them, where
// describing waits, as many as the tuning says for that, and none where it
// says none, not even once a small directory is seen to wait before the
// CPUs' helpers would start.
TEST(ReadingDecisions, EachTuningStartsTheHelpersItSays) {
  if (threads_now() < 0) GTEST_SKIP() << "no /proc/self/task to count the threads by";
  const auto from_start = ReadingWay::from_start;
  const auto automatic = ReadingWay::automatic;
  const struct {
    const char* what;
    SearchTuning tuning;
    bool hashed;
    std::uint64_t entries;
    int helpers;
  } cases[] = {
      {"one CPU", tuned(0, from_start, 0), false, 2000, 0},
      {"2 CPUs", tuned(1, from_start, 0), false, 2000, 1},
      {"as many as describe ahead", tuned(AHEAD_HELPERS, from_start, 0), false, 2000, AHEAD_HELPERS},
      {"one more than describe ahead", tuned(AHEAD_HELPERS + 1, from_start, 0), false, 2000, AHEAD_HELPERS},
      {"15 CPUs", tuned(14, from_start, 0), false, 2000, AHEAD_HELPERS},
      {"64 CPUs", tuned(HELPERS_MAX, from_start, 0), false, 2000, AHEAD_HELPERS},
      {"15 CPUs, not indexed", tuned(14, automatic, 0), false, 2000, AHEAD_HELPERS},
      {"5 CPUs, indexed", tuned(4, automatic, 0), true, 2000, 4},
      {"6 CPUs, indexed: by ranges", tuned(RANGE_READING_HELPERS, automatic, 0), true, 2000, RANGE_READING_HELPERS},
      {"15 CPUs, indexed: by ranges", tuned(14, automatic, 0), true, 2000, 14},
      {"64 CPUs, indexed: by ranges", tuned(HELPERS_MAX, automatic, 0), true, 2000, HELPERS_MAX},
      {"one CPU, indexed, by ranges as asked: the caller alone", tuned(0, ReadingWay::by_ranges, 0), true, 2000, 0},
      {"2 CPUs, indexed, by ranges as asked", tuned(1, ReadingWay::by_ranges, 0), true, 2000, 1},
      {"one CPU, waiting", tuned(0, from_start, 16, &ALWAYS_WAITING), false, 2000, 16},
      {"one CPU, waiting, the deepest pool", tuned(0, from_start, HELPERS_WHEN_WAITING, &ALWAYS_WAITING), false, 2000,
       HELPERS_WHEN_WAITING},
      {"4 CPUs, waiting", tuned(3, from_start, 16, &ALWAYS_WAITING), false, 2000, 16},
      {"4 CPUs, waiting, fewer than the CPUs give", tuned(3, from_start, 2, &ALWAYS_WAITING), false, 2000, 3},
      {"8 CPUs, waiting, the deepest pool", tuned(AHEAD_HELPERS, from_start, HELPERS_WHEN_WAITING, &ALWAYS_WAITING),
       false, 2000, HELPERS_WHEN_WAITING},
      {"one CPU, waiting, none when waiting", tuned(0, from_start, 0, &ALWAYS_WAITING), false, 2000, 0},
      {"4 CPUs, waiting, none when waiting", tuned(3, from_start, 0, &ALWAYS_WAITING), false, 2000, 3},
      // Seen to wait before HELPERS_AFTER entries: only the helpers for waits would start.
      {"8 CPUs, a small directory waiting, none when waiting",
       tuned(AHEAD_HELPERS, from_start, 0, &ALWAYS_WAITING, HELPERS_AFTER), false, 200, 0},
      {"8 CPUs, a small directory waiting", tuned(AHEAD_HELPERS, from_start, 16, &ALWAYS_WAITING, HELPERS_AFTER), false,
       200, 16},
      {"8 CPUs, a small directory", tuned(AHEAD_HELPERS, from_start, 0, nullptr, HELPERS_AFTER), false, 200, 0},
  };
  for (const auto& c : cases) {
    FakeDirectory directory;
    directory.entries = numbered("h", c.entries);
    directory.hashed = c.hashed;
    const Read read = read_whole(directory, c.tuning);
    EXPECT_EQ(read.most_helpers, c.helpers) << c.what;
    EXPECT_EQ(read.end, READ_END) << c.what;
    EXPECT_TRUE(read.names == names_of(directory.entries)) << c.what << ": " << read.names.size() << " names";
    EXPECT_EQ(directory.seeks.load() > 0,
              c.hashed && (c.tuning.helper_threads >= RANGE_READING_HELPERS || c.tuning.way == ReadingWay::by_ranges))
        << c.what;
  }
}

// The names read into the window are published to the helpers every
// PUBLISH_EVERY names, not once the window is full: while the caller reads
// the second window, the read of its 177th name waits until a helper has
// described one of its first names.
TEST(ReadingDecisions, HelpersDescribeTheNamesBeingReadAsTheyArePublished) {
  for (int helpers : {1, 3}) {
    FakeDirectory directory;
    directory.entries = numbered("p", 3000);
    directory.hold_read_of = WINDOW + 176;
    directory.until_described = WINDOW + 6;
    const Read read = read_whole(directory, tuned(helpers, ReadingWay::from_start, 0));
    EXPECT_TRUE(directory.held_until_described.load()) << helpers << " helpers: none of the names read was described";
    EXPECT_TRUE(read.names == names_of(directory.entries)) << helpers << " helpers";
  }
}

// Names too long for a slot wait for the helpers in the ring of long names
// (LONG_NAME_BYTES), each freed once it is delivered: past the first 64 KiB
// of them the ring still takes them, and a name is described where the
// directory's read left it only where the ring has no room for it at once.
TEST(ReadingDecisions, LongNamesWaitInTheirRingPastItsFirstRound) {
  for (int helpers : {1, 3}) {
    FakeDirectory directory;
    directory.entries = numbered("l", 1000, 1000);
    const Read read = read_whole(directory, tuned(helpers, ReadingWay::from_start, 0));
    EXPECT_TRUE(read.names == names_of(directory.entries)) << helpers << " helpers";
    // At most once at each end of the ring, where a name is never split.
    EXPECT_LE(directory.described_from_buffer.load(), 1000 * 1001 / LONG_NAME_BYTES + 1) << helpers << " helpers";
  }
}

std::atomic<std::int64_t> working_ns{0};
// Clocks by which every describe takes 5 µs and never sleeps.
const ClockSource ALWAYS_WORKING = {[] { return working_ns.fetch_add(5 * 1000); }, [] { return 0L; }};

// Describing ahead tells that describing works from the first group of
// samples judged in which it did not wait: with the caller alone, whose
// first SAMPLED_FIRST describes are each timed, once SAMPLES_JUDGED
// entries are delivered, whether it was seen to wait before or not.
TEST(ReadingDecisions, DescribingAheadSeesWorkFromTheFirstGroupThatWorked) {
  for (bool waits : {false, true}) {
    FakeDirectory directory;
    directory.entries = numbered("w", 100);
    const DirectoryAccess access = directory.access();
    OpenDirectory* opened = nullptr;
    ASSERT_EQ(access.open(access.context, "d", &opened), 0);
    WildcardPattern* pattern = nullptr;
    ASSERT_EQ(compile_wildcard("*", 1, &pattern), 0);
    const SearchTuning tuning = tuned(0, ReadingWay::from_start, 0, &ALWAYS_WORKING);
    DescribeAhead* ahead = nullptr;
    ASSERT_EQ(open_describe_ahead(SourceInput{&access, opened, pattern}, tuning, AheadHelpers{0, 0, waits}, &ahead), 0);
    std::size_t delivered = 0;
    std::size_t delivered_when_seen = 0;
    DescribedEntry entry;
    while (describe_ahead_next(ahead, &entry) == 0) {
      ++delivered;
      if (delivered_when_seen == 0 && describe_ahead_sees_work(ahead)) delivered_when_seen = delivered;
    }
    close_describe_ahead(ahead);
    free_wildcard(pattern);
    access.close(access.context, opened);
    EXPECT_EQ(delivered, 100u);
    EXPECT_EQ(delivered_when_seen, SAMPLES_JUDGED) << (waits ? "seen to wait before" : "not seen to wait");
  }
}

}  // namespace

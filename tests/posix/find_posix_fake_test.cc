// SPDX-License-Identifier: MIT
// The POSIX search over a directory in memory: the failure paths that a real
// directory cannot be made to take on demand.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/posix/find_posix.h"
#include "host/posix/source/reading.h"
#include "host/posix/source/describe_clock.h"
#include "host/posix/tuning.h"
#include "search/find_record.h"
#include "tests/posix/fake_directory.h"
#include "tests/posix/test_support.h"

namespace {

// One name at a time, as on one CPU, until describing is seen to wait, as
// it always is: then the helpers of the deepest pool describe ahead.
SearchTuning waiting_on_one_cpu() {
  SearchTuning tuning{0, 0, ReadingWay::from_start};
  tuning.seams.clock_source = &ALWAYS_WAITING;
  return tuning;
}

// The error number whose text is `reason`.
int error_named(const char* reason) {
  for (int error = 1; error < 256; ++error) {
    if (std::strcmp(std::strerror(error), reason) == 0) return error;
  }
  return 0;
}

// Everything a search delivers, and the result that ended it, as one text.
std::string search(FakeDirectory& directory, const char* pattern, const SearchTuning& tuning) {
  const DirectoryAccess access = directory.access();
  FindRecord record;
  std::string text;
  PosixSearchContext context = {};
  const DirectorySearch posix = posix_directory_search(context, tuning, access);
  std::uint16_t result = posix.find_first(posix.context, pattern, ATTR_ALL_MASK, record);
  while (result == 0) {
    text += shown(record) + ", ";
    result = posix.find_next(posix.context, record);
  }
  const SearchOutcome& outcome = *posix.outcome(posix.context);
  text += "end " + std::to_string(result);
  if (result != FIND_NO_MORE_FILES) {
    text += outcome.end == SearchEnd::not_opened      ? " opening"
            : outcome.end == SearchEnd::out_of_memory ? " out of memory"
                                                      : " reading";
  }
  if (outcome.undescribed != 0) {
    text += ", undescribed " + std::to_string(outcome.undescribed) + " from " + outcome.undescribed_name + " by " +
            std::to_string(error_named(outcome.undescribed_reason));
  }
  // A call after the end stays at the end, and touches nothing that was freed.
  if (posix.find_next(posix.context, record) != FIND_NO_MORE_FILES) text += ", then not 18";
  // A directory read to its end is not read again.
  const int reads_after_end = directory.reads_after_end.load();
  if (reads_after_end != 0) text += ", reads after the end: " + std::to_string(reads_after_end);
  return text;
}

std::string search(FakeDirectory& directory, const char* pattern, int helpers) {
  return search(directory, pattern, SearchTuning{helpers, 0});
}

FakeEntry file(const char* name, std::uint64_t size = 1) { return {name, EntryKind::regular, 0, size}; }

TEST(FindPosixFailures, EachPathEndsAsItShould) {
  setenv("TZ", "UTC", 1);  // 1867: the packed date of 1992-03-07, when every entry was changed
  const struct {
    const char* what;
    std::vector<FakeEntry> entries;
    const char* pattern;
    int open_error;
    std::size_t read_fails_at;
    int read_error;
    std::string delivered;
    bool searchable = true;
    bool readable = true;
  } cases[] = {
      {"an entry that vanished before it was described is left out",
       {file("a"), {"b", EntryKind::regular, ENOENT}, file("c")},
       "d/*",
       0,
       SIZE_MAX,
       0,
       "a 20 1 1867, c 20 1 1867, end 18"},
      {"a read error ends the search with that error, after the entries before it",
       {file("a"), file("b"), file("c"), file("d")},
       "d/*",
       0,
       2,
       EIO,
       "a 20 1 1867, b 20 1 1867, end 5 reading"},
      {"a read error before any entry fails find_first", {file("a")}, "d/*", 0, 0, EIO, "end 5 reading"},
      {"a read error behind entries that do not match fails find_first",
       {file("x"), file("y"), file("a")},
       "d/a*",
       0,
       2,
       EACCES,
       "end 13 reading"},
      {"errno 18 from a read never reads as the end",
       {file("a"), file("b")},
       "d/*",
       0,
       1,
       18,
       "a 20 1 1867, end 5 reading"},
      {"memory that runs out once the directory is open is told as such, not as a read cut short",
       {file("a"), file("b")},
       "d/*",
       0,
       1,
       ENOMEM,
       "a 20 1 1867, end 12 out of memory"},
      {"memory that runs out before any entry, once the directory is open",
       {file("a")},
       "d/*",
       0,
       0,
       ENOMEM,
       "end 12 out of memory"},
      {"errno 18 from opening never reads as nothing found", {file("a")}, "d/*", 18, SIZE_MAX, 0, "end 5 opening"},
      {"a directory that does not exist", {file("a")}, "nowhere/*", 0, SIZE_MAX, 0, "end 2 opening"},
      {"errno 18 from describing lists the entry with zeros",
       {file("a"), {"b", EntryKind::regular, 18}, file("c")},
       "d/*",
       0,
       SIZE_MAX,
       0,
       "a 20 1 1867, b 20 0 0000 zeros, c 20 1 1867, end 18, undescribed 1 from b by 18"},
      {"an entry that cannot be looked at is listed with zeros, its kind from the directory",
       {{"sub", EntryKind::directory, EACCES}, {"f", EntryKind::regular, EACCES}},
       "d/*",
       0,
       SIZE_MAX,
       0,
       "sub 10 0 0000 zeros, f 20 0 0000 zeros, end 18",
       false},
      {"entries refused in a directory that may be searched are told as any other",
       {{"sub", EntryKind::directory, EACCES}, file("a"), {"f", EntryKind::regular, EACCES}},
       "d/*",
       0,
       SIZE_MAX,
       0,
       "sub 10 0 0000 zeros, a 20 1 1867, f 20 0 0000 zeros, end 18, undescribed 2 from sub by 13"},
      {"a directory that may not be read", {file("a")}, "d/*", 0, SIZE_MAX, 0, "end 13 opening", true, false},
      {"a pattern ending in .* takes a name without a dot, not one with another",
       {file("a.b"), file("ab"), file("b."), file("xb.y")},
       "d/*b.*",
       0,
       SIZE_MAX,
       0,
       "ab 20 1 1867, b. 20 1 1867, xb.y 20 1 1867, end 18"},
      {"a name without wildcards", {file("a"), file("b", 7)}, "d/b", 0, SIZE_MAX, 0, "b 20 7 1867, end 18"},
      {"a name without wildcards that is not there", {file("a")}, "d/b", 0, SIZE_MAX, 0, "end 18"},
      {"a name without wildcards in a directory that is not there",
       {file("a")},
       "nowhere/a",
       0,
       SIZE_MAX,
       0,
       "end 2 opening"},
      {"an empty name matches nothing", {file("a")}, "d/", 0, SIZE_MAX, 0, "end 18"},
      {"entries that cannot be looked at for another reason than permission are counted",
       {{"a", EntryKind::regular, EIO}, file("b"), {"c", EntryKind::regular, EPERM}},
       "d/*",
       0,
       SIZE_MAX,
       0,
       "a 20 0 0000 zeros, b 20 1 1867, c 20 0 0000 zeros, end 18, undescribed 2 from a by 5"},
      {"a name without wildcards that may not be looked at is found by reading its directory",
       {file("a"), {"b", EntryKind::regular, EACCES}},
       "d/b",
       0,
       SIZE_MAX,
       0,
       "b 20 0 0000 zeros, end 18",
       false},
      {"a name without wildcards refused in a directory that may be searched is found and told",
       {file("a"), {"b", EntryKind::regular, EACCES}},
       "d/b",
       0,
       SIZE_MAX,
       0,
       "b 20 0 0000 zeros, end 18, undescribed 1 from b by 13"},
      {"a name without wildcards refused and not there, in a directory that may be searched",
       {{"a", EntryKind::regular, EACCES}},
       "d/a-not",
       0,
       SIZE_MAX,
       0,
       "end 18"},
      {"a name without wildcards in a directory that may be searched but not read",
       {file("a"), file("b", 7)},
       "d/b",
       0,
       SIZE_MAX,
       0,
       "b 20 7 1867, end 18",
       true,
       false},
      {"a name without wildcards not in a directory that may be searched but not read",
       {file("a")},
       "d/b",
       0,
       SIZE_MAX,
       0,
       "end 18",
       true,
       false},
      {"a name without wildcards that cannot be looked at, in a directory that may be searched but not read",
       {{"b", EntryKind::regular, EIO}},
       "d/b",
       0,
       SIZE_MAX,
       0,
       "b 00 0 0000 zeros, end 18, undescribed 1 from b by 5",
       true,
       false},
      {"a name without wildcards refused in a directory that may be searched but not read is the entry's",
       {{"b", EntryKind::regular, EACCES}},
       "d/b",
       0,
       SIZE_MAX,
       0,
       "b 00 0 0000 zeros, end 18, undescribed 1 from b by 13",
       true,
       false},
      {"a name without wildcards in a directory that may be neither searched nor read",
       {{"b", EntryKind::regular, EACCES}},
       "d/b",
       0,
       SIZE_MAX,
       0,
       "end 13 opening",
       false,
       false},
      {"a name without wildcards that cannot be looked at is listed and told",
       {{"b", EntryKind::regular, EIO}},
       "d/b",
       0,
       SIZE_MAX,
       0,
       "b 20 0 0000 zeros, end 18, undescribed 1 from b by 5"},
      {"a name without wildcards that may not be looked at, not in its directory",
       {{"a", EntryKind::regular, EACCES}},
       "d/a-not",
       0,
       SIZE_MAX,
       0,
       "end 18",
       false},
      {"a name without wildcards that may not be looked at, in a directory that fails to read",
       {{"b", EntryKind::regular, EACCES}},
       "d/b",
       0,
       0,
       EIO,
       "end 5 reading",
       false},
  };
  for (const auto& c : cases) {
    for (int helpers : {0, 1, 3}) {
      FakeDirectory directory;
      directory.entries = c.entries;
      directory.open_error = c.open_error;
      directory.read_fails_at = c.read_fails_at;
      directory.read_error = c.read_error;
      directory.searchable = c.searchable;
      directory.readable = c.readable;
      EXPECT_EQ(search(directory, c.pattern, helpers), c.delivered) << c.what << ", " << helpers << " helpers";
      EXPECT_EQ(directory.closed.load(), directory.opened.load()) << c.what << ": the directory stays open";
      // Every step takes the directory as it was opened, never its path again.
      EXPECT_LE(directory.path_lookups, 1) << c.what << ", " << helpers << " helpers";
      EXPECT_LE(directory.searchable_asked, 1) << c.what << ", " << helpers << " helpers";
    }
  }
}

// The same paths deep in a directory large enough that the helpers take
// part: the entries around a vanished one, an undescribable one and a failed
// read come out in order.
TEST(FindPosixFailures, FarIntoALargeDirectory) {
  setenv("TZ", "UTC", 1);
  FakeDirectory directory;
  std::string expected;
  int undescribed = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "f" + std::to_string(i);
    const int error = i % 97 == 5 ? ENOENT : i % 89 == 7 ? EIO : 0;
    directory.entries.push_back({name, EntryKind::regular, error, static_cast<std::uint64_t>(i)});
    if (i >= 4321) continue;
    if (error == ENOENT) continue;
    undescribed += error != 0;
    expected += error ? name + " 20 0 0000 zeros, " : name + " 20 " + std::to_string(i) + " 1867, ";
  }
  expected += "end 5 reading, undescribed " + std::to_string(undescribed) + " from f7 by 5";
  directory.read_fails_at = 4321;
  directory.read_error = EIO;
  for (int helpers : {0, 1, 3, 7}) {
    const std::string delivered = search(directory, "d/*", helpers);
    // Compared whole, shown from where they part: the texts run to 100 KiB.
    EXPECT_TRUE(delivered == expected) << helpers << " helpers, " << from_first_difference(delivered, expected);
  }
  EXPECT_EQ(directory.closed.load(), directory.opened.load());
}

// Where describing waits, helpers start beyond the CPUs, at every CPU count
// (none on one), up to the most the tuning allows; the entries delivered are
// those of one thread alone, around vanished and undescribable entries and a
// failed read. Where it does not wait, no more threads describe than the CPUs
// give.
TEST(FindPosixThreads, WhereDescribingWaitsMoreHelpersDescribe) {
  setenv("TZ", "UTC", 1);
  auto fill_with = [](FakeDirectory& directory, long microseconds) {
    for (int i = 0; i < 2600; ++i) {
      const int error = i % 61 == 5 ? ENOENT : i % 53 == 7 ? EIO : 0;
      directory.entries.push_back({"w" + std::to_string(i), EntryKind::regular, error, static_cast<std::uint64_t>(i)});
      directory.entries.back().describe_microseconds = microseconds;
    }
    directory.read_fails_at = 2500;  // the window taken round twice first
    directory.read_error = EIO;
  };
  SearchTuning never{0, 0, ReadingWay::from_start};
  never.waiting_helpers = 0;
  FakeDirectory alone;
  fill_with(alone, 300);
  const std::string expected = search(alone, "d/*", never);
  ASSERT_NE(expected.find("end 5 reading, undescribed"), std::string::npos) << expected;
  EXPECT_EQ(alone.most_describing.load(), 1);
  for (int helpers : {0, 1, 3, 7}) {
    for (int waiting : {16, HELPERS_WHEN_WAITING}) {
      SearchTuning tuning{helpers, 0, ReadingWay::from_start};
      tuning.waiting_helpers = waiting;
      const std::string what = std::to_string(helpers) + " helpers, " + std::to_string(waiting) + " when waiting";
      FakeDirectory slow;
      fill_with(slow, 300);
      const std::string delivered = search(slow, "d/*", tuning);
      EXPECT_TRUE(delivered == expected) << what << ", " << from_first_difference(delivered, expected);
      EXPECT_GT(slow.most_describing.load(), helpers + 1) << what;
      EXPECT_LE(slow.most_describing.load(), waiting + 1) << what;
      EXPECT_EQ(slow.closed.load(), slow.opened.load()) << what;
      FakeDirectory quick;
      fill_with(quick, 0);
      EXPECT_TRUE(search(quick, "d/*", tuning) == expected) << what << ", not waiting";
      EXPECT_LE(quick.most_describing.load(), helpers + 1) << what << ", not waiting";
    }
  }
}

// A disk that sleeps now and then (for a block of inodes) but mostly works
// does not wait: one describe in 40 sleeping, and the sample holding one or
// two of those in each group, no more threads describe than the CPUs give.
TEST(FindPosixThreads, DescribesThatSleepNowAndThenDoNotDeepen) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under a sanitizer its runtime's own locks put describing threads to sleep, which is what a wait "
                  "is judged by; FindPosixThreads.WhereDescribingWaitsMoreHelpersDescribe covers the depth there";
#endif
  setenv("TZ", "UTC", 1);
  for (int helpers : {0, 1, 3}) {
    FakeDirectory sometimes;
    for (int i = 0; i < 2600; ++i) {
      sometimes.entries.push_back({"s" + std::to_string(i), EntryKind::regular, 0, static_cast<std::uint64_t>(i)});
      if (i % 40 == 0) sometimes.entries.back().describe_microseconds = 2000;
    }
    SearchTuning tuning{helpers, 0, ReadingWay::from_start};
    const std::string delivered = search(sometimes, "d/*", tuning);
    EXPECT_NE(delivered.find("s2599"), std::string::npos) << helpers << " helpers";
    EXPECT_LE(sometimes.most_describing.load(), helpers + 1) << helpers << " helpers";
  }
}

// On one CPU, where describing waits at first and then no longer does (a
// cold disk once its blocks of inodes are read), the helpers describe ahead
// only while it waits: the reader describes the last entries itself, and
// delivers what it delivers alone.
TEST(FindPosixThreads, HelpersBeyondTheCpusEndWhereDescribingNoLongerWaits) {
  setenv("TZ", "UTC", 1);
  auto fill_with = [](FakeDirectory& directory, long microseconds) {
    for (int i = 0; i < 9000; ++i) {
      directory.entries.push_back(
          {"c" + std::to_string(i), EntryKind::regular, i % 97 == 3 ? EIO : 0, static_cast<std::uint64_t>(i)});
      if (i < 300) directory.entries.back().describe_microseconds = microseconds;
    }
  };
  SearchTuning never{0, 0, ReadingWay::from_start};
  never.waiting_helpers = 0;
  FakeDirectory alone;
  fill_with(alone, 0);
  const std::string expected = search(alone, "d/*", never);
  SearchTuning tuning{0, 0, ReadingWay::from_start};
  tuning.waiting_helpers = 3;
  FakeDirectory cold;
  fill_with(cold, 400);
  const std::string delivered = search(cold, "d/*", tuning);
  EXPECT_TRUE(delivered == expected) << from_first_difference(delivered, expected);
  EXPECT_GT(cold.most_describing.load(), 1);
  EXPECT_GT(cold.described_elsewhere.load(), 0u);
  EXPECT_LT(cold.described_elsewhere.load(), 8000u);
}

// A name of `length` bytes that starts with `tag`.
std::string long_name(const std::string& tag, std::size_t length) {
  return tag + std::string(length - tag.size(), 'z');
}

// Names longer than 255 bytes, as a FUSE or network mount may give them,
// read from start to end: each is delivered and described whole, and the
// first that cannot be looked at is told by its whole name, by every way,
// with helpers from the CPUs and beyond them where describing waits. Among
// them: the first and the last entry, a run of them, one that vanished, one
// of 70,000 bytes, a directory of nothing but such names, and runs of them
// among short names, more than the window keeps of them at once.
TEST(FindPosixThreads, NamesLongerThan255BytesComeWholeByEveryWay) {
  setenv("TZ", "UTC", 1);
  const std::size_t lengths[] = {256, 300, 1000, 255};
  auto mixed = [&](FakeDirectory& directory, long microseconds) {
    for (std::size_t i = 0; i < 3000; ++i) {
      const bool is_long = i % 211 == 0 || i == 2999 || (i >= 1500 && i < 1520) || i == 2222;
      const std::string tag = "n" + std::to_string(i) + "-";
      const std::size_t length = i == 2222 ? 70000 : lengths[i % 4];  // past what the window keeps of long names
      directory.entries.push_back({is_long ? long_name(tag, length) : tag, EntryKind::regular,
                                   i == 0 || i == 1510 ? EIO
                                   : i == 1507         ? ENOENT
                                                       : 0,
                                   i});
      if (i < 600) directory.entries.back().describe_microseconds = microseconds;
    }
  };
  auto all_long = [&](FakeDirectory& directory, long microseconds) {
    for (std::size_t i = 0; i < 1200; ++i) {
      directory.entries.push_back(
          {long_name("a" + std::to_string(i) + ".txt", lengths[i % 3]), EntryKind::regular, i == 5 ? EIO : 0, i});
      if (i < 600) directory.entries.back().describe_microseconds = microseconds;
    }
  };
  // Long names among short ones: those at the end of the first window still
  // to be delivered when those after it are read, more than the window
  // keeps of them at once.
  auto clustered = [&](FakeDirectory& directory, long microseconds) {
    for (std::size_t i = 0; i < 3000; ++i) {
      const std::string tag = "e" + std::to_string(i) + "-";
      const bool is_long = i == 11 || (i >= 900 && i < 950) || (i >= 1024 && i < 1100);
      directory.entries.push_back({is_long ? long_name(tag, 1000) : tag, EntryKind::regular, i == 11 ? EIO : 0, i});
      if (i < 600) directory.entries.back().describe_microseconds = microseconds;
    }
  };
  const struct {
    const char* what;
    std::function<void(FakeDirectory&, long)> fill;
    std::string told;
  } directories[] = {
      {"mixed", mixed, "undescribed 2 from " + long_name("n0-", 256) + " by 5"},
      {"all long", all_long, "undescribed 1 from " + long_name("a5.txt", 1000) + " by 5"},
      {"clustered", clustered, "undescribed 1 from " + long_name("e11-", 1000) + " by 5"},
  };
  SearchTuning one_at_a_time{0, 0, ReadingWay::from_start};
  one_at_a_time.waiting_helpers = 0;
  for (const auto& d : directories) {
    FakeDirectory plain;
    d.fill(plain, 0);
    const std::string expected = search(plain, "d/*", one_at_a_time);
    EXPECT_NE(expected.find(", " + d.told), std::string::npos) << d.what << ": " << expected.substr(0, 400);
    for (int helpers : {0, 1, 5, HELPERS_MAX}) {
      for (long microseconds : {0L, 300L}) {
        SearchTuning tuning{helpers, 0, ReadingWay::from_start};
        FakeDirectory directory;
        d.fill(directory, microseconds);
        const std::string delivered = search(directory, "d/*", tuning);
        EXPECT_TRUE(delivered == expected) << d.what << ", " << helpers << " helpers, " << microseconds
                                           << " us a describe, " << from_first_difference(delivered, expected);
      }
    }
  }
}

// The ways of reading a hashed directory by ranges, whatever this machine's
// CPUs: the caller alone, helpers up to the most the code starts (the
// in-flight limit then equals the slots), and ranges too large for the
// memory a range may take, which are read again as they are delivered.
std::vector<SearchTuning> range_tunings() {
  std::vector<SearchTuning> tunings;
  for (int helpers : {0, 1, RANGE_READING_HELPERS, 14, 15, 31, HELPERS_MAX}) {
    tunings.push_back({helpers, 0, ReadingWay::by_ranges});
  }
  tunings.push_back({0, 0, ReadingWay::by_ranges, 0});
  tunings.push_back({7, 0, ReadingWay::by_ranges, 0});
  tunings.push_back({3, 0, ReadingWay::by_ranges, 60 * 1024});
  return tunings;
}

std::string described(const SearchTuning& tuning) {
  return std::to_string(tuning.helper_threads) + " helpers, ranges of " + std::to_string(tuning.range_bytes) +
         " bytes at most";
}

constexpr std::uint64_t RANGE = std::uint64_t{1} << 57;  // the positions of one range, of 64

// A hashed directory: entries at a range's first position and just before
// it, empty ranges, a range whose one entry's successor lies far past its
// end, runs of names of one position longer than a read of the system (on a
// range's start after a full range, on the start of a range after an empty
// one, inside a range), a range too large for the memory a range may take,
// and names longer than 255 bytes: one alone in a range after an empty one,
// which the reading of each range finds first with its successor outside,
// and a run of them on one position at the start of the last range.
std::vector<FakeEntry> hashed_entries() {
  std::vector<FakeEntry> entries = {{".", EntryKind::directory}, {"..", EntryKind::directory, 0, 0, 1ull << 32}};
  auto add = [&](const std::string& name, std::uint64_t position, int error = 0) {
    entries.push_back({name, EntryKind::regular, error, entries.size(), position});
  };
  add("just-before-range-1", RANGE - 1);
  add("at-range-1", RANGE);
  add("in-range-1", RANGE + 5);
  add("alone-in-range-3", 3 * RANGE + 7);  // then ranges 4 to 9 are empty
  add("first-of-range-10", 10 * RANGE);
  add("gone", 10 * RANGE + 1, ENOENT);
  add("undescribable", 10 * RANGE + 2, EIO);
  add("x-at-range-10", 10 * RANGE + 3);
  for (std::uint64_t i = 0; i < 2000; ++i) add("spread-" + std::to_string(i), 12 * RANGE + i * (40 * RANGE / 2000));
  for (int i = 0; i < 7; ++i) add("run-on-53-" + std::to_string(i), 53 * RANGE);  // range 52 is full
  for (int i = 0; i < 5; ++i) add("run-on-55-" + std::to_string(i), 55 * RANGE);  // range 54 is empty
  add("before-run-in-56", 56 * RANGE + 3);
  for (int i = 0; i < 8; ++i) add("run-in-56-" + std::to_string(i), 56 * RANGE + 9);
  add("after-run-in-56", 56 * RANGE + 10);
  for (std::uint64_t i = 0; i < 1500; ++i) add("dense-" + std::to_string(i), 60 * RANGE + i);
  add(std::string(296, 'q') + ".txt", 62 * RANGE + 5);  // range 61 is empty
  for (std::size_t length : {255, 256, 300, 1000}) add(std::string(length, 'r'), 63 * RANGE);
  add(std::string(69996, 'r') + ".end", 63 * RANGE);  // its length past 16 bits
  add("last", END_OF_HASHES - 1);
  return entries;
}

// A hashed directory read by ranges gives exactly what one read from start
// to end gives, with failed reads anywhere and a damaged index.
TEST(FindPosixFailures, AHashedDirectoryReadByRangesGivesWhatOneReadGives) {
  setenv("TZ", "UTC", 1);
  const std::vector<FakeEntry> entries = hashed_entries();
  const struct {
    const char* pattern;
    std::size_t fails_at;
    bool damaged;
  } cases[] = {{"d/*", SIZE_MAX, false}, {"d/*a*", SIZE_MAX, false}, {"d/*", 9, false},
               {"d/*", 1000, false},     {"d/*", 5, false},          {"d/*", 2012, false},
               {"d/*", 3000, false},     {"d/*", SIZE_MAX, true},    {"d/*", 700, true}};
  for (const auto& c : cases) {
    FakeDirectory sequential;
    sequential.entries = entries;
    sequential.hashed = true;
    sequential.index_damaged = c.damaged;
    sequential.read_fails_at = c.fails_at;
    sequential.read_error = EIO;
    std::string expected = search(sequential, c.pattern, SearchTuning{0, 0, ReadingWay::from_start});
    EXPECT_NE(expected.find(c.fails_at == SIZE_MAX ? "end 18" : "end 5 reading"), std::string::npos) << expected;
    // By ranges the index is seen to go while it is read, and that is told,
    // after every entry read again from the start.
    if (c.damaged && c.fails_at == SIZE_MAX) {
      expected.replace(expected.rfind("end 18"), 6, "end " + std::to_string(EUCLEAN) + " reading");
    }
    for (const SearchTuning& tuning : range_tunings()) {
      FakeDirectory by_ranges;
      by_ranges.entries = entries;
      by_ranges.hashed = true;
      by_ranges.index_damaged = c.damaged;
      by_ranges.read_fails_at = c.fails_at;
      by_ranges.read_error = EIO;
      const std::string delivered = search(by_ranges, c.pattern, tuning);
      EXPECT_TRUE(delivered == expected) << c.pattern << ", failing at " << c.fails_at << (c.damaged ? ", damaged" : "")
                                         << ", " << described(tuning) << ", "
                                         << from_first_difference(delivered, expected);
      EXPECT_GT(by_ranges.seeks.load(), 0) << "read by ranges";
      EXPECT_EQ(by_ranges.closed.load(), by_ranges.opened.load());
    }
  }
}

// A directory whose size says many more names than it holds (one that held
// many and was emptied) is read from start to end once its first ranges
// show it, the report unchanged; one that holds what its size says, or
// whose size says too few ranges to judge, is read by ranges to its end.
TEST(FindPosixFailures, ADirectoryFarEmptierThanItsSizeSaysIsReadFromStartToEnd) {
  setenv("TZ", "UTC", 1);
  const struct {
    std::uint64_t said;   // 2^20: 4,096 ranges; 2^18: 1,024; 2^16: 256
    std::uint64_t names;  // spread evenly over the hashes
    bool by_ranges_to_the_end;
  } cases[] = {
      {1 << 20, 300, false},        // a name in 13 ranges
      {1 << 18, 1024 * 15, false},  // 15 names a range, one short of a sixteenth of a range's share
      {1 << 18, 1024 * 17, true},   // 17
      {1 << 16, 300, true},         // too few ranges to judge
  };
  for (const auto& c : cases) {
    std::vector<FakeEntry> entries = {{".", EntryKind::directory}, {"..", EntryKind::directory, 0, 0, 1ull << 32}};
    for (std::uint64_t i = 0; i < c.names; ++i) {
      entries.push_back({"n" + std::to_string(i), EntryKind::regular, 0, i, (i + 1) * (END_OF_HASHES / (c.names + 2))});
    }
    FakeDirectory sequential;
    sequential.entries = entries;
    sequential.hashed = true;
    const std::string expected = search(sequential, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
    for (const SearchTuning& tuning :
         {SearchTuning{0, 0, ReadingWay::by_ranges}, SearchTuning{5, 0, ReadingWay::by_ranges},
          SearchTuning{14, 0, ReadingWay::by_ranges}, SearchTuning{HELPERS_MAX, 0, ReadingWay::by_ranges}}) {
      FakeDirectory by_ranges;
      by_ranges.entries = entries;
      by_ranges.hashed = true;
      by_ranges.said_entries = c.said;
      const std::string delivered = search(by_ranges, "d/*", tuning);
      const std::string row =
          std::to_string(c.said) + " said, " + std::to_string(c.names) + " names, " + described(tuning);
      EXPECT_TRUE(delivered == expected) << row << ", " << from_first_difference(delivered, expected);
      // Each range is sought to at its start, and at its end's check; read
      // from start to end after the first 64th, at most the ranges in
      // flight besides those.
      const std::uint64_t ranges = ranges_for(c.said);
      if (c.by_ranges_to_the_end) {
        EXPECT_GE(static_cast<std::uint64_t>(by_ranges.seeks.load()), ranges) << row;
      } else {
        EXPECT_LE(static_cast<std::uint64_t>(by_ranges.seeks.load()), 2 * (ranges / 64 + RANGES_IN_FLIGHT_MAX) + 4)
            << row;
      }
      EXPECT_EQ(by_ranges.closed.load(), by_ranges.opened.load()) << row;
    }
  }
}

// Once ranges were delivered, a range that cannot be sought (a seek refused
// at its start or at its end's check, or every seek from a range on) is read
// on one name at a time from its start, and the read of the check that
// fails once ends the range after its first name, as a read from start to
// end fails there: either way the report is the one a read from start to
// end gives, by every way of reading by ranges.
TEST(FindPosixFailures, ARangeThatCannotBeSoughtAfterOthersWereDeliveredIsReadOn) {
  setenv("TZ", "UTC", 1);
  const std::vector<FakeEntry> entries = hashed_entries();
  const struct {
    const char* what;
    std::uint64_t seek_fails_from;
    int seek_fails_at;
    std::size_t read_fails_once_at;
  } cases[] = {
      {"every seek from range 10 on", 10 * RANGE, 0, SIZE_MAX},
      {"every seek from range 56 on", 56 * RANGE, 0, SIZE_MAX},
      {"the 5th seek", UINT64_MAX, 5, SIZE_MAX},
      {"the 9th seek", UINT64_MAX, 9, SIZE_MAX},
      {"the 30th seek", UINT64_MAX, 30, SIZE_MAX},
      // The name that begins range 10, read first by the check of the range of one name before it.
      {"the check's read after a range of one name", UINT64_MAX, 0, 6},
  };
  for (const auto& c : cases) {
    FakeDirectory sequential;
    sequential.entries = entries;
    sequential.hashed = true;
    sequential.read_fails_at = c.read_fails_once_at;
    sequential.read_error = EIO;
    const std::string expected = search(sequential, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
    for (const SearchTuning& tuning : range_tunings()) {
      FakeDirectory by_ranges;
      by_ranges.entries = entries;
      by_ranges.hashed = true;
      by_ranges.seek_error = EIO;
      by_ranges.seek_fails_from = c.seek_fails_from;
      by_ranges.seek_fails_at = c.seek_fails_at;
      by_ranges.read_fails_at = c.read_fails_once_at;
      by_ranges.read_fails_once = true;
      by_ranges.read_error = EIO;
      const std::string delivered = search(by_ranges, "d/*", tuning);
      EXPECT_TRUE(delivered == expected) << c.what << ", " << described(tuning) << ", "
                                         << from_first_difference(delivered, expected);
      EXPECT_EQ(by_ranges.closed.load(), by_ranges.opened.load()) << c.what;
    }
  }
}

// An index lost once ranges were delivered (found damaged by the first read
// from range 11 on, and read by offsets from then on) ends the report as cut
// short, with entries before it in their order (all of them where it was
// lost before anything was delivered), never as whole; and a restart of the
// caller's directory that fails as the reading goes back to the start is
// the reading's end, with that failure.
TEST(FindPosixFailures, AnIndexLostAfterRangesWereDeliveredIsToldAsDamage) {
  setenv("TZ", "UTC", 1);
  const std::vector<FakeEntry> entries = hashed_entries();
  FakeDirectory whole;
  whole.entries = entries;
  whole.hashed = true;
  const std::string all = search(whole, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
  for (const SearchTuning& tuning : range_tunings()) {
    FakeDirectory by_ranges;
    by_ranges.entries = entries;
    by_ranges.hashed = true;
    by_ranges.index_damaged = true;
    by_ranges.damaged_from = 11 * RANGE;
    const std::string delivered = search(by_ranges, "d/*", tuning);
    // Lost before anything was delivered (helpers at range 11 before any at
    // range 0): read again from the start by offsets, whole, and the damage told.
    if (tuning.helper_threads != 0 && delivered.compare(0, all.rfind("end "), all, 0, all.rfind("end ")) == 0 &&
        delivered.size() >= all.size()) {
      EXPECT_EQ(delivered.substr(all.rfind("end ")).compare(0, 15, "end 117 reading"), 0)
          << delivered.substr(all.rfind("end "));
      continue;
    }
    const std::size_t end = delivered.rfind("end ");
    ASSERT_NE(end, std::string::npos);
    const std::string told = "end " + std::to_string(EUCLEAN) + " reading";
    EXPECT_EQ(delivered.compare(end, told.size(), told), 0) << described(tuning) << ": " << delivered.substr(end);
    EXPECT_EQ(all.compare(0, end, delivered, 0, end), 0)
        << described(tuning) << ": not the entries before the damage: " << from_first_difference(delivered, all);
    // The caller alone reads every range before the damage first.
    if (tuning.helper_threads == 0) {
      EXPECT_NE(delivered.find("x-at-range-~"), std::string::npos) << described(tuning);
    }
  }
  FakeDirectory restart_fails;
  restart_fails.entries = entries;
  restart_fails.hashed = true;
  restart_fails.index_damaged = true;
  restart_fails.callers_restart_fails = true;
  EXPECT_EQ(search(restart_fails, "d/*", SearchTuning{0, 0, ReadingWay::by_ranges}), "end 5 reading");
}

// Entries refused one by one (one in 97, as a server, an ACL or a security
// module refuses them) in a directory that may be searched are told, with
// their number, however the directory is read: one name at a time, with
// helpers describing ahead, some of them slow so that more start, and by
// ranges. In one that may not be searched, where every entry is refused,
// they are not. Whether it may be is asked once in each search.
TEST(FindPosixFailures, RefusedEntriesAreToldWhereTheDirectoryMayBeSearchedWhateverTheWay) {
  setenv("TZ", "UTC", 1);
  std::vector<FakeEntry> entries;
  std::string listed;
  for (std::uint64_t i = 0; i < 4000; ++i) {
    const std::string name = "r" + std::to_string(i);
    const bool refused = i % 97 == 3;
    entries.push_back({name, EntryKind::regular, refused ? EACCES : 0, i, (i + 1) * (END_OF_HASHES / 4002)});
    if (i < 100) entries.back().describe_microseconds = 100;
    listed += refused ? name + " 20 0 0000 zeros, " : name + " 20 " + std::to_string(i) + " 1867, ";
  }
  std::vector<SearchTuning> tunings = range_tunings();
  for (int helpers : {0, 1, 3, 7}) {
    SearchTuning alone{helpers, 0, ReadingWay::from_start};
    alone.waiting_helpers = 0;
    tunings.push_back(alone);
    tunings.push_back({helpers, 0, ReadingWay::from_start});  // more helpers once describing waits
  }
  for (bool searchable : {true, false}) {
    const std::string expected = listed + "end 18" + (searchable ? ", undescribed 42 from r3 by 13" : "");
    for (const SearchTuning& tuning : tunings) {
      const std::string what = std::string(searchable ? "may be searched, " : "may not be searched, ") +
                               (tuning.way == ReadingWay::by_ranges ? "by ranges, " : "from start, ") +
                               described(tuning) + ", " + std::to_string(tuning.waiting_helpers) + " when waiting";
      FakeDirectory directory;
      directory.entries = entries;
      directory.hashed = true;
      directory.searchable = searchable;
      const std::string delivered = search(directory, "d/*", tuning);
      EXPECT_TRUE(delivered == expected) << what << ", " << from_first_difference(delivered, expected);
      EXPECT_EQ(directory.searchable_asked, 1) << what;
    }
  }
}

// Under a limit of open files that leaves few to spare, a hashed directory
// read by ranges still gives what one read gives: helpers start only as far
// as the files allow each thread, the caller's too, to open the directory
// once more for its next range before it closes the last.
TEST(FindPosixFailures, UnderALimitOfOpenFilesRangesGiveWhatOneReadGives) {
  setenv("TZ", "UTC", 1);
  const std::vector<FakeEntry> entries = hashed_entries();
  FakeDirectory sequential;
  sequential.entries = entries;
  sequential.hashed = true;
  const std::string expected = search(sequential, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
  for (int helpers : {0, RANGE_READING_HELPERS, 14, HELPERS_MAX}) {
    // Too few for the directory to be opened again; just enough for every
    // helper's directory, with none to spare or a few; some to spare for
    // each thread; and enough for all.
    const int h = helpers;
    for (int limit :
         {1, 2, 3, 4, h + 1, h + 2, h + 3, h + 4, h + 2 + h / 2, 2 * h + 1, 2 * h + 2, 2 * h + 3, 2 * h + 4}) {
      FakeDirectory by_ranges;
      by_ranges.entries = entries;
      by_ranges.hashed = true;
      by_ranges.open_files_limit = limit;
      const std::string delivered = search(by_ranges, "d/*", SearchTuning{helpers, 0, ReadingWay::by_ranges});
      EXPECT_TRUE(delivered == expected) << limit << " open files at most, " << helpers << " helpers, "
                                         << from_first_difference(delivered, expected);
      EXPECT_EQ(by_ranges.closed.load(), by_ranges.opened.load());
    }
  }
}

// What a search delivers before it is given up after `keep` entries. From
// the entry `hold_from` on, helpers going to sleep are held a little, so
// that the search is likely to close while one of them is about to sleep.
std::string first_entries(FakeDirectory& directory, const SearchTuning& tuning, std::size_t keep,
                          std::size_t hold_from = SIZE_MAX) {
  const DirectoryAccess access = directory.access();
  FindRecord record;
  std::string text;
  PosixSearchContext context = {};
  const DirectorySearch posix = posix_directory_search(context, tuning, access);
  directory.hold_sleepers = hold_from == 0;
  std::uint16_t result = posix.find_first(posix.context, "d/*", ATTR_ALL_MASK, record);
  for (std::size_t kept = 0; result == 0 && kept < keep; ++kept) {
    text += shown(record) + ", ";
    if (kept + 1 == hold_from) directory.hold_sleepers = true;
    if (kept + 1 < keep) result = posix.find_next(posix.context, record);
  }
  if (result == 0) posix.end_search(posix.context, record);
  directory.hold_sleepers = false;
  return text;
}

// Searches with helpers, one after another, run to their end or given up
// part-way (so that helpers are told to stop while they work and while they
// go to sleep), by both ways of reading and with up to the most helpers the
// code starts: none may hang, and each gives what one thread alone gives. A
// wake-up lost once in many passes would hang them: they run in a child
// process, under a time limit. The moments a wake-up can be lost in are made
// long: a gated directory ends its ranges just as the caller goes to sleep,
// and searches given up part-way close while helpers are held going to sleep.
TEST(FindPosixThreads, ManySearchesWithHelpersNeverHang) {
  setenv("TZ", "UTC", 1);
  // Read from start to end: helpers describe ahead, and go to sleep whenever they catch up.
  FakeDirectory plain;
  for (std::uint64_t i = 0; i < 400; ++i) plain.entries.push_back({"p" + std::to_string(i), EntryKind::regular, 0, i});
  const std::string plain_listing = search(plain, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
  // Read by ranges, ten entries in each.
  FakeDirectory hashed;
  for (std::uint64_t i = 0; i < 640; ++i) {
    hashed.entries.push_back({"h" + std::to_string(i), EntryKind::regular, 0, i, i * (END_OF_HASHES / 640)});
  }
  hashed.hashed = true;
  const std::string hashed_listing = search(hashed, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
  // One entry in each range, described slowly, the first 32 ever more
  // slowly: with more helpers than ranges in flight the caller cannot take a
  // range itself, and waits for each in turn as they end one by one.
  FakeDirectory slow;
  for (std::uint64_t i = 0; i < 64; ++i) {
    slow.entries.push_back({"s" + std::to_string(i), EntryKind::regular, 0, i, i * (END_OF_HASHES / 64)});
  }
  slow.hashed = true;
  const std::string slow_listing = search(slow, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
  for (std::size_t i = 0; i < 64; ++i) slow.entries[i].describe_microseconds = 1000 + (i < 32 ? 100 * i : 3100);
  // One entry in each range, its helper held until the caller is about to
  // sleep: a wake-up of the caller lost then is the last that could come.
  FakeDirectory gated;
  for (std::uint64_t i = 0; i < 64; ++i) {
    gated.entries.push_back({"g" + std::to_string(i), EntryKind::regular, 0, i, i * RANGE + 1});
  }
  gated.hashed = true;
  const std::string gated_listing = search(gated, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
  gated.gated = true;
  const SearchTuning from_start[] = {{1, 0, ReadingWay::from_start},
                                     {3, 0, ReadingWay::from_start},
                                     {7, 0, ReadingWay::from_start},
                                     waiting_on_one_cpu()};
  // Up to the most helpers the code starts: from 15 on, the ranges in flight equal the slots.
  const SearchTuning by_ranges[] = {{RANGE_READING_HELPERS, 0, ReadingWay::by_ranges},
                                    {15, 0, ReadingWay::by_ranges},
                                    {31, 0, ReadingWay::by_ranges},
                                    {HELPERS_MAX, 0, ReadingWay::by_ranges}};
  constexpr int PASSES = 4000;
  int progress[2];
  ASSERT_EQ(pipe(progress), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(progress[0]);
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < PASSES; ++pass) {
      // Every other pass gated; of the others, three in four read from start to end.
      const int half = pass / 2;
      const int kind = pass % 2 == 1 ? 3 : half % 4 != 3 ? 0 : half / 4 % 2 == 0 ? 1 : 2;
      SearchTuning tuning = kind == 0   ? from_start[(half + half / 4) % 4]
                            : kind == 1 ? by_ranges[half / 8 % 4]
                            : kind == 2 ? by_ranges[3]
                                        : by_ranges[half % 4];
      FakeDirectory& directory = kind == 0 ? plain : kind == 1 ? hashed : kind == 2 ? slow : gated;
      const std::string& expected = kind == 0   ? plain_listing
                                    : kind == 1 ? hashed_listing
                                    : kind == 2 ? slow_listing
                                                : gated_listing;
      tuning.seams.before_sleep = directory.sleep_hook();
      // Waiting for a range, the caller sleeps at once: as often as it can.
      if (kind == 3) tuning.caller_yields = 0;
      // Some given up part-way, while helpers work or go to sleep.
      const bool whole = kind >= 2 || (kind == 1 ? half / 8 % 2 == 0 : half / 3 % 2 == 0);
      const std::size_t keep = 1 + half * 13 % 400;
      const std::string delivered = whole ? search(directory, "d/*", tuning)
                                          : first_entries(directory, tuning, keep,
                                                          kind == 0   ? 0
                                                          : keep > 12 ? keep - 12
                                                                      : 0);
      const bool right = whole ? delivered == expected : expected.compare(0, delivered.size(), delivered) == 0;
      const char mark = right ? '.' : 'x';
      if (write(progress[1], &mark, 1) != 1 || !right) _exit(1);
      // A few seconds at most, however slow the build.
      if (pass >= 200 && std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) break;
    }
    _exit(0);
  }
  close(progress[1]);
  int passes = 0;
  bool wrong = false;
  for (;;) {
    // A pass takes milliseconds; one that has not ended in ten seconds hangs.
    struct pollfd ready = {progress[0], POLLIN, 0};
    const int ready_count = poll(&ready, 1, 10 * 1000);
    if (ready_count < 0 && errno == EINTR) continue;
    if (ready_count == 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      close(progress[0]);
      FAIL() << "hung after " << passes << " passes";
    }
    char mark;
    if (read(progress[0], &mark, 1) != 1) break;
    ++passes;
    wrong = wrong || mark != '.';
  }
  close(progress[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_FALSE(wrong) << "pass " << passes << " delivered other entries than one thread alone";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "after " << passes << " passes";
  EXPECT_GE(passes, 200);
}

// On one CPU, the helpers that start where describing waits are tuned as
// any others: by the tuning's clock source and its sleep hook, which the
// hang test above widens their moments of sleep with.
TEST(FindPosixThreads, ThePoolStartedOnOneCpuWhereDescribingWaitsTakesTheTuning) {
  setenv("TZ", "UTC", 1);
  auto fill = [](FakeDirectory& directory) {
    for (std::uint64_t i = 0; i < 3000; ++i)
      directory.entries.push_back({"w" + std::to_string(i), EntryKind::regular, 0, i});
  };
  FakeDirectory plain;
  fill(plain);
  SearchTuning alone{0, 0, ReadingWay::from_start};
  alone.waiting_helpers = 0;
  const std::string expected = search(plain, "d/*", alone);
  FakeDirectory directory;
  fill(directory);
  SearchTuning tuning = waiting_on_one_cpu();
  tuning.seams.before_sleep = directory.sleep_hook();
  EXPECT_EQ(search(directory, "d/*", tuning), expected);
  EXPECT_GT(directory.described_elsewhere.load(), 0u) << "no helper described";
  EXPECT_GT(directory.sleeps_told.load(), 0) << "no sleep of the pool was told to the tuning's hook";
}

// The listing `whole` cut after its first `count` entries.
std::string first_of(const std::string& whole, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count && at != std::string::npos; ++i) {
    at = whole.find(", ", at);
    if (at != std::string::npos) at += 2;
  }
  return at == std::string::npos ? whole : whole.substr(0, at);
}

// A read that fails once, just as the search changes its way of reading,
// ends the search with its error after the entries before it, as anywhere
// else; read again, the directory would give the names after it. As
// describing ahead starts: the next read once the first helper is readied.
// As it stops again on one CPU, describing no longer waiting (the first 30
// entries slow): the read of entry 600, which the window reads to before
// the helpers' clocks see that describing works.
TEST(FindPosixThreads, AReadThatFailsOnceAsTheWayChangesIsTold) {
  setenv("TZ", "UTC", 1);
  auto fill = [](FakeDirectory& directory) {
    for (std::uint64_t i = 0; i < 2000; ++i) {
      directory.entries.push_back({"o" + std::to_string(i), EntryKind::regular, 0, i});
      if (i < 30) directory.entries.back().describe_microseconds = 400;
    }
  };
  SearchTuning alone{0, 0, ReadingWay::from_start};
  alone.waiting_helpers = 0;
  FakeDirectory plain;
  fill(plain);
  const std::string whole = search(plain, "d/*", alone);
  ASSERT_NE(whole.find("o1999 20 1999 1867, end 18"), std::string::npos) << whole.substr(0, 200);
  auto tuned = [](int helpers, int waiting) {
    SearchTuning tuning{helpers, 0, ReadingWay::from_start};
    tuning.waiting_helpers = waiting;
    return tuning;
  };
  const struct {
    const char* what;
    bool as_helpers_start;
    std::size_t fails_at;
    SearchTuning tuning;
  } cases[] = {
      {"into describing ahead on one CPU", true, SIZE_MAX, tuned(0, 3)},
      {"into describing ahead on one CPU, the deepest pool", true, SIZE_MAX, tuned(0, HELPERS_WHEN_WAITING)},
      {"into describing ahead with a helper", true, SIZE_MAX, tuned(1, HELPERS_WHEN_WAITING)},
      {"into describing ahead with helpers", true, SIZE_MAX, tuned(3, HELPERS_WHEN_WAITING)},
      {"back from describing ahead on one CPU", false, 600, tuned(0, 3)},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 3; ++round) {
      FakeDirectory directory;
      fill(directory);
      directory.fail_as_helpers_start = c.as_helpers_start;
      directory.read_fails_at = c.fails_at;
      directory.read_error = EIO;
      directory.read_fails_once = true;
      const std::string delivered = search(directory, "d/*", c.tuning);
      const std::size_t failed_at = c.as_helpers_start ? directory.failed_at.load() : c.fails_at;
      ASSERT_NE(failed_at, SIZE_MAX) << c.what << ": no read failed";
      const std::string expected = first_of(whole, failed_at) + "end 5 reading";
      EXPECT_TRUE(delivered == expected) << c.what << ", the read of entry " << failed_at << " failing, "
                                         << from_first_difference(delivered, expected);
      EXPECT_EQ(directory.closed.load(), directory.opened.load()) << c.what;
    }
  }
}

// Runs `body` in a child process: true when it returned true within
// `seconds`; a child that has not ended by then is killed, as one that hangs.
bool ends_within(int seconds, const std::function<bool()>& body, std::string* what) {
  int done[2];
  if (pipe(done) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(done[0]);
    const char mark = body() ? '.' : 'x';
    _exit(write(done[1], &mark, 1) == 1 ? 0 : 1);
  }
  close(done[1]);
  struct pollfd ready = {done[0], POLLIN, 0};
  int ready_count;
  while ((ready_count = poll(&ready, 1, seconds * 1000)) < 0 && errno == EINTR) {
  }
  char mark = 0;
  if (ready_count == 0) {
    kill(child, SIGKILL);
    *what = "hung: not ended in " + std::to_string(seconds) + " seconds";
  } else if (read(done[0], &mark, 1) != 1) {
    *what = "ended without a word";
  } else if (mark != '.') {
    *what = "delivered other entries than one thread alone, or did not deepen";
  }
  close(done[0]);
  waitpid(child, nullptr, 0);
  return mark == '.';
}

// A helper that found no work to claim while the caller publishes more goes
// on to claim it, rather than sleep: once the pool has deepened the caller
// only waits for its helpers, and a wake-up lost there hangs the listing.
// The pool deepened by slow first entries; past them the helpers run ahead
// of a reader that takes its time over each entry, find no work at each
// window's end, and are held there until the caller has read and published
// the next names.
TEST(FindPosixThreads, AHelperThatFindsNoWorkAsMoreIsPublishedClaimsIt) {
  setenv("TZ", "UTC", 1);
  auto fill = [](FakeDirectory& directory) {
    for (std::uint64_t i = 0; i < 3000; ++i) {
      directory.entries.push_back({"i" + std::to_string(i), EntryKind::regular, i % 701 == 9 ? EIO : 0, i});
      if (i < 100) directory.entries.back().describe_microseconds = 300;
    }
  };
  for (int helpers : {1, 2, 3}) {
    std::string what;
    const bool ended = ends_within(
        10,
        [&] {
          SearchTuning alone{0, 0, ReadingWay::from_start};
          alone.waiting_helpers = 0;
          FakeDirectory plain;
          fill(plain);
          const std::string expected = search(plain, "d/*", alone);
          FakeDirectory directory;
          fill(directory);
          directory.publish_while_idle = true;
          SearchTuning tuning{helpers, 0, ReadingWay::from_start};
          tuning.waiting_helpers = helpers;
          tuning.seams.before_sleep = directory.sleep_hook();
          const DirectoryAccess access = directory.access();
          PosixSearchContext context = {};
          const DirectorySearch posix = posix_directory_search(context, tuning, access);
          FindRecord record;
          std::string delivered;
          for (std::uint16_t result = posix.find_first(posix.context, "d/*", ATTR_ALL_MASK, record); result == 0;
               result = posix.find_next(posix.context, record)) {
            delivered += shown(record) + ", ";
            const auto taken = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
            while (std::chrono::steady_clock::now() < taken) {
            }
          }
          // Deepened: the caller's thread described none of the later entries itself.
          return delivered == expected.substr(0, expected.find("end ")) && directory.described_by_caller.load() < 1000;
        },
        &what);
    EXPECT_TRUE(ended) << helpers << " helpers: " << what;
  }
}

// Once the pool has deepened, every helper that sleeps wakes as the next
// names are published, not one for each publication: with the deepest pool
// and every describe slow, the read of the second window's first name slow
// too, so that every helper has gone to sleep, nearly all describe at once
// in that window.
TEST(FindPosixThreads, EveryHelperOfTheDeepestPoolWakesForTheNextNames) {
  setenv("TZ", "UTC", 1);
  FakeDirectory directory;
  for (std::uint64_t i = 0; i < 3000; ++i) {
    directory.entries.push_back({"a" + std::to_string(i), EntryKind::regular, 0, i});
    directory.entries.back().describe_microseconds = 1000;
  }
  directory.entries[1024].read_microseconds = 40 * 1000;
  directory.late_from = 1024;
  directory.late_to = 1536;
  const std::string delivered = search(directory, "d/*", SearchTuning{1, 0, ReadingWay::from_start});
  EXPECT_NE(delivered.find("a2999 20 2999 1867, end 18"), std::string::npos);
  EXPECT_GE(directory.most_describing_late.load(), HELPERS_WHEN_WAITING * 3 / 4);
  EXPECT_LE(directory.most_describing.load(), HELPERS_WHEN_WAITING + 1);
}

// Whether a directory is read by ranges of its hashes, read off the fake's
// seeks: where it is indexed, with RANGE_READING_HELPERS helpers and more,
// and where it can be opened again; whether describing waits or not.
TEST(FindPosixThreads, TheWayOfReadingIsChosenByHelpersIndexAndOpenFiles) {
  setenv("TZ", "UTC", 1);
  auto fill = [](FakeDirectory& directory, bool hashed, long microseconds) {
    for (std::uint64_t i = 0; i < 700; ++i) {
      directory.entries.push_back({"c" + std::to_string(i), EntryKind::regular, 0, i, (i + 1) * (END_OF_HASHES / 702)});
      directory.entries.back().describe_microseconds = i < 100 ? microseconds : 0;
    }
    directory.hashed = hashed;
  };
  FakeDirectory plain;
  fill(plain, false, 0);
  const std::string expected = search(plain, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
  for (int helpers : {0, 1, 4, 5, 6, 14, 63}) {
    for (bool hashed : {false, true}) {
      for (int limit : {1, 2, INT_MAX}) {
        for (long microseconds : {0L, 300L}) {
          if (microseconds != 0 && limit != INT_MAX) continue;
          FakeDirectory directory;
          fill(directory, hashed, microseconds);
          directory.open_files_limit = limit;
          const std::string delivered = search(directory, "d/*", SearchTuning{helpers, 0});
          const bool by_ranges = hashed && helpers >= 5 && limit >= 2;
          const std::string what = std::to_string(helpers) + " helpers, " + (hashed ? "indexed" : "not indexed") +
                                   ", " + (limit == INT_MAX ? "any" : std::to_string(limit)) + " open files, " +
                                   (microseconds != 0 ? "describing waits" : "describing works");
          EXPECT_EQ(directory.seeks.load() > 0, by_ranges) << what;
          EXPECT_TRUE(delivered == expected) << what << ", " << from_first_difference(delivered, expected);
        }
      }
    }
  }
}

// Reading by ranges under a limit of open files starts as many helpers as
// leave every thread one to spare for its next range, and one more for the
// C library, which the fake's first helper takes: with k helpers the
// caller's directory, k of the helpers', k + 1 spare and that one, 2k + 3.
// Counted by the threads alive once the first entry is delivered.
TEST(FindPosixFailures, UnderALimitOfOpenFilesAsManyHelpersStartAsTheFilesAllow) {
  setenv("TZ", "UTC", 1);
  const std::vector<FakeEntry> entries = hashed_entries();
  FakeDirectory sequential;
  sequential.entries = entries;
  sequential.hashed = true;
  const std::string expected = search(sequential, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
  const std::string listed = expected.substr(0, expected.find(", undescribed"));
  if (threads_now() < 0) GTEST_SKIP() << "no /proc/self/task to count the threads by";
  for (int helpers : {1, RANGE_READING_HELPERS, 14, HELPERS_MAX}) {
    const int h = helpers;
    for (int limit : {2, 3, 4, 5, 6, 2 * h + 1, 2 * h + 2, 2 * h + 3, 2 * h + 4, INT_MAX}) {
      const int allowed = limit == INT_MAX ? h : std::min(h, std::max(0, (limit - 3) / 2));
      FakeDirectory by_ranges;
      by_ranges.entries = entries;
      by_ranges.hashed = true;
      by_ranges.open_files_limit = limit;
      const std::string what = std::to_string(limit) + " open files at most, " + std::to_string(h) + " helpers";
      const DirectoryAccess access = by_ranges.access();
      PosixSearchContext context = {};
      const DirectorySearch posix = posix_directory_search(context, SearchTuning{h, 0, ReadingWay::by_ranges}, access);
      const int before = threads_now();
      FindRecord record;
      std::uint16_t result = posix.find_first(posix.context, "d/*", ATTR_ALL_MASK, record);
      EXPECT_EQ(threads_now() - before, allowed) << what;
      std::string delivered;
      while (result == 0) {
        delivered += shown(record) + ", ";
        result = posix.find_next(posix.context, record);
      }
      delivered += "end " + std::to_string(result);
      EXPECT_TRUE(delivered == listed) << what << ", " << from_first_difference(delivered, listed);
      EXPECT_FALSE(by_ranges.library_file_refused.load()) << what << ": none left for the C library";
      EXPECT_GT(by_ranges.seeks.load(), 0) << what;
      EXPECT_EQ(by_ranges.closed.load(), by_ranges.opened.load()) << what;
    }
  }
}

// A range whose entries (many short names) or whose names (a few long ones)
// need more room than a range may take is read again as it is delivered, not
// kept whole: the names of one range never all read before one of them is
// described. With the default room it is kept whole, which the count shows.
TEST(FindPosixFailures, ARangePastItsRoomIsReadAsItIsDelivered) {
  setenv("TZ", "UTC", 1);
  const struct {
    const char* what;
    std::size_t names;
    std::size_t name_bytes;  // 0: as short as their numbers
    std::size_t room;        // a range's room that they pass
  } cases[] = {
      // Room for the entries a range is expected to hold and for 16 KiB of
      // names, not for twice as many entries; the names stay under 16 KiB.
      {"many short names", 1000, 0, 60 * 1024},
      // Room for 48 KiB: the 60 KB of names take 64 KiB, the entries little.
      {"a few long names", 30, 2000, 48 * 1024},
  };
  for (const auto& c : cases) {
    std::vector<FakeEntry> entries = {{".", EntryKind::directory}, {"..", EntryKind::directory, 0, 0, 1ull << 32}};
    for (std::uint64_t i = 0; i < 40; ++i) {
      entries.push_back({"b" + std::to_string(i), EntryKind::regular, 0, i, i * RANGE + 7});
    }
    for (std::uint64_t i = 0; i < c.names; ++i) {
      const std::string name = (c.name_bytes ? std::string(c.name_bytes, 'l') : std::string("s")) + std::to_string(i);
      entries.push_back({name, EntryKind::regular, 0, i, 41 * RANGE + 1 + i});
    }
    entries.push_back({"last", EntryKind::regular, 0, 1, 50 * RANGE});
    FakeDirectory sequential;
    sequential.entries = entries;
    sequential.hashed = true;
    const std::string expected = search(sequential, "d/*", SearchTuning{0, 0, ReadingWay::from_start});
    for (int helpers : {0, 3}) {
      for (std::size_t range_bytes : {c.room, SearchTuning{0, 0}.range_bytes}) {
        FakeDirectory by_ranges;
        by_ranges.entries = entries;
        by_ranges.hashed = true;
        by_ranges.count_read_undescribed = true;
        const std::string delivered =
            search(by_ranges, "d/*", SearchTuning{helpers, 0, ReadingWay::by_ranges, range_bytes});
        const std::string what = std::string(c.what) + ", " + std::to_string(helpers) + " helpers, " +
                                 std::to_string(range_bytes) + " bytes a range";
        EXPECT_TRUE(delivered == expected) << what << ", " << from_first_difference(delivered, expected);
        if (range_bytes == c.room) {
          EXPECT_LT(by_ranges.most_read_undescribed.load(), c.names) << what << ": the range was kept whole";
        } else {
          EXPECT_GE(by_ranges.most_read_undescribed.load(), c.names) << what;
        }
      }
    }
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
// Whether describing waits, as one thread's clock judges it from the describes
// it times: a table of sequences of describes, each taking a time and
// sleeping or not on clocks that the describes advance, so that no row costs
// a real sleep and each shows a rule at its edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/posix/source/describe_clock.h"

namespace {

thread_local std::int64_t fake_now = 0;
thread_local long fake_switches = 0;

std::int64_t fake_now_ns() { return fake_now; }
long fake_sleeps() { return fake_switches; }
const ClockSource FAKE_CLOCKS = {fake_now_ns, fake_sleeps};

// One describe of a sequence, by its letter: how long it takes, and whether
// the thread slept in it (a voluntary context switch).
struct Describe {
  char letter;
  std::int64_t takes_ns;
  bool sleeps;
};

constexpr Describe DESCRIBES[] = {
    {'.', 5 * 1000, false},           // works
    {'W', 1000 * 1000, true},         // waits for a server 1 ms away
    {'S', 50 * 1000, true},           // sleeps 50 µs, the shortest sleep that is a wait
    {'s', 50 * 1000 - 1, true},       // sleeps a moment less, as for a lock another thread held
    {'l', 50 * 1000, false},          // takes 50 µs without sleeping: preempted a moment
    {'p', 4 * 1000 * 1000, false},    // preempted for another thread's time slice
    {'q', 100 * 1000 * 1000, false},  // throttled for the rest of a CPU quota's period
};

const Describe& describe_of(char letter) {
  for (const Describe& describe : DESCRIBES) {
    if (describe.letter == letter) return describe;
  }
  ADD_FAILURE() << "no describe '" << letter << "'";
  return DESCRIBES[0];
}

// The directory whose describes follow the sequence, one letter each.
struct Sequence {
  const std::string* letters;
  std::size_t next;
};

int describe_next(void* context, OpenDirectory*, const char*, EntryStat* entry) {
  Sequence* sequence = static_cast<Sequence*>(context);
  const Describe& describe = describe_of((*sequence->letters)[sequence->next++]);
  fake_now += describe.takes_ns;
  fake_switches += describe.sleeps ? 1 : 0;
  *entry = EntryStat{};
  return 0;
}

std::string times(std::size_t count, char letter) { return std::string(count, letter); }

// The clocks of the describing threads, as the sources make them.
enum class Thread {
  reader,        // the listing's own
  helper,        // a helper's, whose first 16 describes touch its stack for the first time
  reader_alone,  // the listing's, alone again on one CPU once the helpers have ended
};

DescribeClock clock_of(Thread thread) {
  switch (thread) {
    case Thread::reader: return new_describe_clock(FAKE_CLOCKS);
    case Thread::helper: return new_helper_clock(FAKE_CLOCKS);
    case Thread::reader_alone: return new_describe_clock(FAKE_CLOCKS, 0, false);
  }
  return new_describe_clock(FAKE_CLOCKS);
}

TEST(DescribeClockRules, EachSequenceOfDescribesIsJudgedAsTheRulesSay) {
  const struct {
    const char* what;
    Thread thread;
    std::string describes;
    std::size_t waits_after;  // describes after which the clock first says describing waits; 0: never
    bool waits_at_end;
    std::uint32_t worked_groups;  // at the end: groups judged since it last waited, in which it did not
  } cases[] = {
      {"never long", Thread::reader, times(64, '.'), 0, false, 2},
      // A long describe, then the 8 after it, in a row.
      {"every describe waits", Thread::reader, times(9, 'W'), 9, true, 0},
      {"one describe short of a group", Thread::reader, times(8, 'W'), 0, false, 0},
      {"exactly half slept", Thread::reader, "W" + std::string("WWWW...."), 9, true, 0},
      {"exactly half slept, the last half", Thread::reader, "W" + std::string("....WWWW"), 9, true, 0},
      {"three in eight slept", Thread::reader, "W" + std::string("WWW....."), 0, false, 1},
      {"sleeps just under 50 µs", Thread::reader, "W" + times(8, 's'), 0, false, 1},
      {"sleeps of 50 µs", Thread::reader, "S" + times(8, 'S'), 9, true, 0},
      // Half slept, but for no longer than the others took.
      {"half slept as long as half were preempted", Thread::reader, "S" + std::string("SSSSllll"), 0, false, 1},
      {"more than half slept", Thread::reader, "S" + std::string("SSSSSlll"), 9, true, 0},
      {"half slept, half preempted for longer", Thread::reader, "W" + std::string("WWWWpppp"), 0, false, 1},
      {"preempted, not sleeping", Thread::reader, times(9, 'p'), 0, false, 1},
      {"throttled by a CPU quota", Thread::reader, times(9, 'q'), 0, false, 1},
      // The throttled describe is left out; the 8 after it are judged.
      {"waits, once throttled by a CPU quota", Thread::reader, "q" + times(8, 'W'), 9, true, 0},
      // Once it waits, the next 8 samples: 7 of its first 16 describes and the 64th.
      {"waits, then works", Thread::reader, times(9, 'W') + times(56, '.'), 9, false, 1},
      // The group after a wait judged afresh: its samples timed closely from
      // the first, and none of the last group's sleeps counted in it.
      {"waits, then one in eight of the next sleeps", Thread::reader, times(10, 'W') + times(55, '.'), 9, false, 1},
      {"waits, then three in eight of the next sleep", Thread::reader, times(12, 'W') + times(53, '.'), 9, false, 1},
      // The first long sample past the first 16 is the 64th describe.
      {"waits after the first 16", Thread::reader, times(16, '.') + times(57, 'W'), 73, true, 0},
      {"alone again: judged on samples 64 apart", Thread::reader_alone, times(16, '.') + times(561, 'W'), 577, true, 0},
      {"a helper's first 16 describes wait", Thread::helper, times(16, 'W') + times(8, '.'), 0, false, 1},
      {"a helper waits from its 16th describe on", Thread::helper, times(15, '.') + times(10, 'W'), 25, true, 0},
  };
  for (const auto& c : cases) {
    fake_now = 0;
    fake_switches = 0;
    Sequence sequence{&c.describes, 0};
    DirectoryAccess access{};
    access.context = &sequence;
    access.describe = describe_next;
    DescribeClock clock = clock_of(c.thread);
    std::size_t waits_after = 0;
    for (std::size_t i = 0; i < c.describes.size(); ++i) {
      EntryStat entry;
      ASSERT_EQ(clocked_describe(clock, access, nullptr, "name", &entry), 0) << c.what;
      if (clock.waits && waits_after == 0) waits_after = i + 1;
    }
    EXPECT_EQ(sequence.next, c.describes.size()) << c.what;
    EXPECT_EQ(waits_after, c.waits_after) << c.what;
    EXPECT_EQ(clock.waits, c.waits_at_end) << c.what;
    EXPECT_EQ(clock.worked_groups, c.worked_groups) << c.what;
  }
}

}  // namespace

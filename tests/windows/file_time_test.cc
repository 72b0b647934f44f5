// SPDX-License-Identifier: MIT
// Last write times in local time by the zone's rules of their own year,
// over zones in memory whose rules change from one year to the next.
#include "host/windows/file_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/windows/fake_windows.h"

namespace {

// The change to or from summer time: the `week`th (5: last) Sunday of `month`, at `hour` local time.
SYSTEMTIME sunday(WORD month, WORD week, WORD hour) {
  SYSTEMTIME when = {};
  when.wMonth = month;
  when.wDay = week;
  when.wHour = hour;
  return when;
}

// `bias` minutes behind UTC; an hour more of summer time from `summer` to `winter`, when given.
TIME_ZONE_INFORMATION zone(LONG bias, SYSTEMTIME summer = {}, SYSTEMTIME winter = {}) {
  TIME_ZONE_INFORMATION rules = {};
  rules.Bias = bias;
  rules.DaylightDate = summer;
  rules.StandardDate = winter;
  rules.DaylightBias = summer.wMonth == 0 ? 0 : -60;
  return rules;
}

std::string shown(PackedDateTime when) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", 1980 + (when.packed_date >> 9),
                when.packed_date >> 5 & 15, when.packed_date & 31, when.packed_time >> 11, when.packed_time >> 5 & 63);
  return text;
}

TEST(FileTime, IsShownByTheRulesOfItsOwnYear) {
  FakeWindows fake;
  // New York: summer time from the first Sunday of April to the last of
  // October until 2006, from the second Sunday of March to the first of
  // November since 2007.
  fake.zones[2006] = zone(300, sunday(4, 1, 2), sunday(10, 5, 2));
  fake.zones[2007] = zone(300, sunday(3, 2, 2), sunday(11, 1, 2));
  // A zone east of UTC that starts summer time in October, from 2011 on:
  // its summer runs over new year.
  fake.zones[2010] = zone(-600);
  fake.zones[2011] = zone(-600, sunday(10, 1, 2), sunday(4, 1, 3));
  // One west of UTC whose summer over new year ends with 2012.
  fake.zones[2012] = zone(300, sunday(10, 1, 0), sunday(2, 3, 0));
  fake.zones[2013] = zone(300);
  const struct {
    FILETIME written;
    const char* local;
  } cases[] = {
      {file_time(2006, 3, 20, 17, 0), "2006-03-20 12:00"},
      {file_time(2007, 3, 20, 17, 0), "2007-03-20 13:00"},
      {file_time(2006, 7, 1, 17, 0), "2006-07-01 13:00"},
      // Local new year comes before UTC's: the local year's rules hold.
      {file_time(2010, 12, 31, 13, 30), "2010-12-31 23:30"},
      {file_time(2010, 12, 31, 14, 30), "2011-01-01 01:30"},
      // Local new year comes after UTC's: again the local year's.
      {file_time(2013, 1, 1, 3, 0), "2012-12-31 23:00"},
      {file_time(2013, 1, 1, 6, 0), "2013-01-01 01:00"},
  };
  const WindowsCalls calls = fake.calls();
  ZoneRules rules = {};
  for (const auto& c : cases) EXPECT_EQ(shown(pack_file_time(c.written, calls, rules)), c.local) << c.local;
}

TEST(FileTime, IsClampedToTheDosRangeBefore1601Too) {
  FakeWindows fake;
  const WindowsCalls calls = fake.calls();
  const struct {
    FILETIME written;
    const char* local;
  } cases[] = {
      {file_time(0x8000000000000000u), "1980-01-01 00:00"},  // the earliest negative time
      {file_time(0xFFFFFFFFFFFFFFFFu), "1980-01-01 00:00"},  // 100 ns before 1601
      {file_time(0), "1980-01-01 00:00"},
      {file_time(1979, 12, 31, 23, 59), "1980-01-01 00:00"},
      {file_time(2108, 1, 1, 0, 0), "2107-12-31 23:59"},
      {file_time(0x7FFFFFFFFFFFFFFFu), "2107-12-31 23:59"},
  };
  ZoneRules rules = {};
  for (const auto& c : cases) {
    EXPECT_EQ(shown(pack_file_time(c.written, calls, rules)), c.local)
        << std::hex << c.written.dwHighDateTime << " " << c.written.dwLowDateTime;
  }
}

}  // namespace

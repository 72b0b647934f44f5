// SPDX-License-Identifier: MIT
// Local times of the POSIX search: the C library's conversion packed, and
// the per-day cache that stands in for it.
#include "host/posix/local_time.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tests/posix/test_support.h"

namespace {

// Sets TZ for one test and puts the old value back after it.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

std::uint16_t time_word(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}
std::uint16_t date_word(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

TEST(PackLocalTime, PacksAndClampsToTheDosRange) {
  TimeZone utc("UTC");
  const struct {
    std::int64_t seconds;
    std::uint16_t packed_time, packed_date;
  } cases[] = {
      {utc_seconds(1992, 5, 20, 9, 41, 7), time_word(9, 41, 6), date_word(1992, 5, 20)},
      {utc_seconds(1980, 1, 1, 0, 0, 0), 0, date_word(1980, 1, 1)},
      {utc_seconds(2107, 12, 31, 23, 59, 59), time_word(23, 59, 58), date_word(2107, 12, 31)},
      {utc_seconds(1979, 12, 31, 23, 59, 59), 0, date_word(1980, 1, 1)},
      {0, 0, date_word(1980, 1, 1)},
      {-1000000000, 0, date_word(1980, 1, 1)},
      {utc_seconds(2108, 1, 1, 0, 0, 0), time_word(23, 59, 58), date_word(2107, 12, 31)},
      {INT64_MAX, time_word(23, 59, 58), date_word(2107, 12, 31)},
      {INT64_MIN, 0, date_word(1980, 1, 1)},
  };
  for (const auto& c : cases) {
    const PackedDateTime packed = pack_local_time(c.seconds);
    EXPECT_EQ(packed.packed_time, c.packed_time) << c.seconds;
    EXPECT_EQ(packed.packed_date, c.packed_date) << c.seconds;
  }
}

TEST(PackLocalTime, FollowsTheTimeZoneInTz) {
  TimeZone tokyo("JST-9");
  const PackedDateTime packed = pack_local_time(utc_seconds(1999, 12, 31, 20, 30, 0));
  EXPECT_EQ(packed.packed_time, time_word(5, 30, 0));
  EXPECT_EQ(packed.packed_date, date_word(2000, 1, 1));
}

// The cached conversion agrees with the C library's at every kind of moment:
// around offset changes, in half-hour zones, in zones that count leap seconds,
// at the ends of the DOS range.
TEST(PackLocalTime, TheCacheAgreesWithTheLibrary) {
  const char* zones[] = {"UTC",
                         "JST-9",
                         "CET-1CEST,M3.5.0,M10.5.0/3",
                         "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
                         "America/New_York",
                         "Australia/Lord_Howe",
                         "Asia/Kathmandu",
                         "right/Europe/London",
                         "Pacific/Kiritimati",
                         "America/St_Johns"};
  for (const char* zone : zones) {
    // A zone the C library cannot find is UTC: the comparison would prove nothing.
    struct stat info;
    const std::string name = zone;
    if (name.find('/') != std::string::npos && name.find(',') == std::string::npos) {
      ASSERT_EQ(stat(("/usr/share/zoneinfo/" + name).c_str(), &info), 0)
          << zone << " is missing: install the time-zone database (tzdata)";
    }
    TimeZone here(zone);
    auto cache = std::make_unique<LocalTimeCache>();
    local_time_cache_init(*cache);
    std::vector<std::int64_t> moments;
    for (std::int64_t t = utc_seconds(1979, 12, 29, 0, 0, 0); t < utc_seconds(1980, 1, 3, 0, 0, 0); t += 1800)
      moments.push_back(t);
    for (std::int64_t t = utc_seconds(2107, 12, 29, 0, 0, 0); t < utc_seconds(2108, 1, 3, 0, 0, 0); t += 1800)
      moments.push_back(t);
    // Every 7 hours 13 minutes 11 seconds over 1995 to 2030, then every
    // five minutes of a year with offset changes.
    for (std::int64_t t = utc_seconds(1995, 1, 1, 0, 0, 0); t < utc_seconds(2030, 1, 1, 0, 0, 0); t += 25991)
      moments.push_back(t);
    for (std::int64_t t = utc_seconds(2016, 1, 1, 0, 0, 0); t < utc_seconds(2017, 1, 1, 0, 0, 0); t += 300)
      moments.push_back(t);
    moments.push_back(utc_seconds(2016, 12, 31, 23, 59, 59));
    moments.push_back(utc_seconds(2017, 1, 1, 0, 0, 0));
    for (std::int64_t t : moments) {
      const PackedDateTime expected = pack_local_time(t);
      const PackedDateTime cached = pack_local_time(*cache, t);
      ASSERT_EQ(cached.packed_time, expected.packed_time) << zone << " at " << t;
      ASSERT_EQ(cached.packed_date, expected.packed_date) << zone << " at " << t;
    }
  }
}

}  // namespace

#include "search/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/test_support.h"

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
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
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

}  // namespace

// SPDX-License-Identifier: MIT
// Packing a broken-down time into the DOS words, and its clamping.
#include "search/dos_time.h"

#include <gtest/gtest.h>

namespace {

// Below 1980 both words clamp to midnight on 1 January 1980, and past 2107 to the last moment they
// can hold, 23:59:58 on 31 December 2107. The time clamps together with the date, so noon on
// 2200-06-01 does not stay noon. Seconds are stored halved: 7 gives 3, and 60 gives 29, not 30.
TEST(PackDosTime, PacksTheFieldsAndClampsToTheDosRange) {
  const struct {
    // A long holds -2000000000 even where int has 16 bits.
    long year;
    int month, day, hour, minute, second;
    std::uint16_t packed_time, packed_date;
  } cases[] = {
      {1992, 5, 20, 9, 41, 7, 9 << 11 | 41 << 5 | 3, 12 << 9 | 5 << 5 | 20},  // odd seconds round down
      {1980, 1, 1, 0, 0, 0, 0, 1 << 5 | 1},
      {2107, 12, 31, 23, 59, 59, 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31},
      {2016, 12, 31, 23, 59, 60, 23 << 11 | 59 << 5 | 29, 36 << 9 | 12 << 5 | 31},  // a leap second
      {1979, 12, 31, 23, 59, 59, 0, 1 << 5 | 1},
      {-2000000000L, 1, 1, 0, 0, 0, 0, 1 << 5 | 1},
      {2108, 1, 1, 0, 0, 0, 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31},
      {2200, 6, 1, 12, 0, 0, 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31},  // never a wrapped 2072
  };
  for (const auto& c : cases) {
    const PackedDateTime packed = pack_dos_time(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(packed.packed_time, c.packed_time) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(packed.packed_date, c.packed_date) << c.year << "-" << c.month << "-" << c.day;
  }
}

}  // namespace

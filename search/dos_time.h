// SPDX-License-Identifier: MIT
// Packing a broken-down time into the DOS packed time and date words.
#pragma once

#include <cstdint>

struct PackedDateTime {
  std::uint16_t packed_time;
  std::uint16_t packed_date;
};

constexpr PackedDateTime DOS_EARLIEST = {0, (1 << 5) | 1};  // 1980-01-01 00:00:00
constexpr PackedDateTime DOS_LATEST = {(23 << 11) | (59 << 5) | 29,
                                       (127 << 9) | (12 << 5) | 31};  // 2107-12-31 23:59:58

// The fields of a valid date and time (a second of 60, a leap second, is
// taken as 59). Years before 1980 give DOS_EARLIEST and years after 2107
// DOS_LATEST, never a wrapped year.
PackedDateTime pack_dos_time(long year, int month, int day, int hour, int minute, int second);

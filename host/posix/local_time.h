// SPDX-License-Identifier: MIT
// Turning a POSIX modification time (seconds since the epoch) into the DOS
// packed time and date words, in local time.
#pragma once

#include <cstdint>

#include "search/dos_time.h"

// The moment, in seconds since the epoch, as local time (the host's zone, TZ
// honoured) in DOS form. Times outside 1980 to 2107 become the nearest end of
// that range, never a wrapped year.
PackedDateTime pack_local_time(std::int64_t seconds);

// The offsets from UTC of the days seen so far. Asking the C library for local
// time costs about as much as describing the entry, so a search converts
// through this instead: each day's offset is looked up once. Every day from
// 1979 to 2107 has one byte, naming one of the few offsets the zone uses.
struct LocalTimeCache {
  static constexpr std::int64_t FIRST_DAY = 3285;  // 1978-12-30, UTC
  static constexpr int DAYS = 47125;               // up to 2108-01-08
  static constexpr std::uint8_t UNKNOWN = 0;
  static constexpr std::uint8_t CHANGING = 255;  // the offset changes that day: ask each time
  std::uint8_t day_offset[DAYS];                 // UNKNOWN, CHANGING, or 1 + an index into offsets
  int offset_count;
  std::int32_t offsets[254];  // seconds east of UTC
};

void local_time_cache_init(LocalTimeCache& cache);
// Exactly what pack_local_time gives.
PackedDateTime pack_local_time(LocalTimeCache& cache, std::int64_t seconds);

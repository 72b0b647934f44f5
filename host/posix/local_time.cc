// SPDX-License-Identifier: MIT
#include "host/posix/local_time.h"

#include <cstring>
#include <ctime>

namespace {

bool local_fields(std::int64_t seconds, std::tm* local) {
  const std::time_t moment = static_cast<std::time_t>(seconds);
  return moment == seconds && localtime_r(&moment, local) != nullptr;
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

// The proleptic Gregorian date of a day counted from 1970-01-01.
void civil_from_days(std::int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  *month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2));
}

// Whether local time at `seconds` is UTC plus `offset`, field by field (it is
// not in zones that count leap seconds).
bool offset_holds(std::int64_t seconds, std::int32_t offset, const std::tm& local) {
  const std::int64_t shifted = seconds + offset;
  const std::int64_t day = floor_div(shifted, 86400);
  const std::int64_t second_of_day = shifted - day * 86400;
  int year, month, day_of_month;
  civil_from_days(day, &year, &month, &day_of_month);
  return local.tm_year + 1900 == year && local.tm_mon + 1 == month && local.tm_mday == day_of_month &&
         local.tm_hour == second_of_day / 3600 && local.tm_min == second_of_day / 60 % 60 &&
         local.tm_sec == second_of_day % 60;
}

// Learns the offset of one UTC day: uniform when UTC plus the offset of its
// first second gives the local time of its first and its last second, as no
// zone changes its offset twice in a day.
std::uint8_t learn_day(LocalTimeCache& cache, std::int64_t day) {
  std::tm first;
  std::tm last;
  const std::int64_t start = day * 86400;
  if (!local_fields(start, &first) || !local_fields(start + 86399, &last)) return LocalTimeCache::CHANGING;
  const auto offset = static_cast<std::int32_t>(first.tm_gmtoff);
  if (!offset_holds(start, offset, first) || !offset_holds(start + 86399, offset, last)) {
    return LocalTimeCache::CHANGING;
  }
  for (int i = 0; i < cache.offset_count; ++i) {
    if (cache.offsets[i] == offset) return static_cast<std::uint8_t>(i + 1);
  }
  if (cache.offset_count == 254) return LocalTimeCache::CHANGING;
  cache.offsets[cache.offset_count] = offset;
  return static_cast<std::uint8_t>(++cache.offset_count);
}

}  // namespace

PackedDateTime pack_local_time(std::int64_t seconds) {
  std::tm local;
  if (!local_fields(seconds, &local)) return seconds < 0 ? DOS_EARLIEST : DOS_LATEST;
  // In an int the year could overflow.
  return pack_dos_time(local.tm_year + 1900L, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec);
}

void local_time_cache_init(LocalTimeCache& cache) {
  std::memset(cache.day_offset, LocalTimeCache::UNKNOWN, sizeof cache.day_offset);
  cache.offset_count = 0;
}

PackedDateTime pack_local_time(LocalTimeCache& cache, std::int64_t seconds) {
  const std::int64_t day = floor_div(seconds, 86400);
  // Outside these days every zone's local year lies outside 1980 to 2107.
  if (day < LocalTimeCache::FIRST_DAY) return DOS_EARLIEST;
  if (day >= LocalTimeCache::FIRST_DAY + LocalTimeCache::DAYS) return DOS_LATEST;
  std::uint8_t& known = cache.day_offset[day - LocalTimeCache::FIRST_DAY];
  if (known == LocalTimeCache::UNKNOWN) known = learn_day(cache, day);
  if (known == LocalTimeCache::CHANGING) return pack_local_time(seconds);
  const std::int64_t shifted = seconds + cache.offsets[known - 1];
  const std::int64_t local_day = floor_div(shifted, 86400);
  const int second_of_day = static_cast<int>(shifted - local_day * 86400);
  int year, month, day_of_month;
  civil_from_days(local_day, &year, &month, &day_of_month);
  return pack_dos_time(year, month, day_of_month, second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
}

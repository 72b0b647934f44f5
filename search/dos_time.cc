#include "search/dos_time.h"

#include <ctime>

PackedDateTime pack_local_time(std::int64_t seconds) {
  const std::time_t moment = static_cast<std::time_t>(seconds);
  std::tm local;
  if (moment != seconds || localtime_r(&moment, &local) == nullptr) {
    return seconds < 0 ? DOS_EARLIEST : DOS_LATEST;
  }
  const int year = local.tm_year + 1900;
  if (year < 1980) return DOS_EARLIEST;
  if (year > 2107) return DOS_LATEST;
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  PackedDateTime packed;
  packed.packed_time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | second / 2);
  packed.packed_date =
      static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  return packed;
}

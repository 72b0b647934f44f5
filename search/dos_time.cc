// SPDX-License-Identifier: MIT
#include "search/dos_time.h"

// Years outside 1980 to 2107 return early because the date word has seven bits for year - 1980;
// odd seconds round down, 31 stored as 15.
PackedDateTime pack_dos_time(long year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return DOS_EARLIEST;
  if (year > 2107) return DOS_LATEST;
  if (second > 59) second = 59;
  PackedDateTime packed;
  packed.packed_time = static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
  packed.packed_date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
  return packed;
}

// Turning a host's modification time into the DOS packed time and date words.
#pragma once

#include <cstdint>

struct PackedDateTime {
  std::uint16_t packed_time;
  std::uint16_t packed_date;
};

constexpr PackedDateTime DOS_EARLIEST = {0, (1 << 5) | 1};                                    // 1980-01-01 00:00:00
constexpr PackedDateTime DOS_LATEST = {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};  // 2107-12-31 23:59:58

// The moment, in seconds since the epoch, as local time (the host's zone, TZ
// honoured) in DOS form. Times outside 1980 to 2107 become the nearest end of
// that range, never a wrapped year.
PackedDateTime pack_local_time(std::int64_t seconds);

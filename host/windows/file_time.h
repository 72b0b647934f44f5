// SPDX-License-Identifier: MIT
// A file's last write time as the listing shows it: in local time, by the
// zone's rules of the file's own year, packed into the DOS words.
#pragma once

#include <windows.h>

#include "host/windows/windows_calls.h"
#include "search/dos_time.h"

// The zone's rules of the year asked for last, kept from one entry of a
// search to the next: the system reads them from the registry each time.
struct ZoneRules {
  USHORT year;  // 0 until rules are kept
  bool known;   // false: the system had none for that year
  TIME_ZONE_INFORMATION zone;
};

// Clamped to the DOS range: times before 1980, those before 1601 (negative)
// too, give DOS_EARLIEST, and times after 2107 DOS_LATEST.
PackedDateTime pack_file_time(const FILETIME& written, const WindowsCalls& calls, ZoneRules& rules);

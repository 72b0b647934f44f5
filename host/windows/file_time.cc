// SPDX-License-Identifier: MIT
#include "host/windows/file_time.h"

namespace {

// `utc` in local time by the zone's rules of `year`; by today's rules when
// the system has none for it.
SYSTEMTIME local_time_by_rules_of(const WindowsCalls& calls, ZoneRules& rules, USHORT year, const SYSTEMTIME& utc) {
  if (rules.year != year) {
    rules.year = year;
    rules.known = calls.zone_for_year(calls.context, year, &rules.zone) == 0;
  }
  SYSTEMTIME local;
  if (rules.known && SystemTimeToTzSpecificLocalTime(&rules.zone, &utc, &local)) return local;
  if (SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return local;
  return utc;
}

}  // namespace

PackedDateTime pack_file_time(const FILETIME& written, const WindowsCalls& calls, ZoneRules& rules) {
  if (written.dwHighDateTime >= 0x80000000u) return DOS_EARLIEST;  // before 1601, which SYSTEMTIME cannot hold
  SYSTEMTIME utc;
  if (!FileTimeToSystemTime(&written, &utc)) return DOS_LATEST;
  SYSTEMTIME local = local_time_by_rules_of(calls, rules, utc.wYear, utc);
  // A year's rules are those of its local new year to the next: within hours
  // of new year the local year is not the UTC one.
  if (local.wYear != utc.wYear) local = local_time_by_rules_of(calls, rules, local.wYear, utc);
  return pack_dos_time(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
}

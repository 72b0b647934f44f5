// SPDX-License-Identifier: MIT
// Building find records by hand, for tests that stand in for the search.
#pragma once

#include <cstdint>
#include <cstring>

#include "search/find_record.h"

inline FindRecord make_record(const char* name, std::uint64_t size, int hour, int minute, int second, int year,
                              int month, int day, std::uint8_t attribute) {
  FindRecord record;
  std::memset(&record, 0xA5, sizeof record);  // whatever the reader must not rely on
  std::strncpy(record.name, name, sizeof record.name - 1);
  record.name[12] = '\0';
  record.size = static_cast<std::uint32_t>(size);
  record.size_high = static_cast<std::uint32_t>(size >> 32);
  record.attribute = attribute;
  record.packed_time = static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
  record.packed_date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
  return record;
}

// SPDX-License-Identifier: MIT
// One line of the table for one found entry, and the texts of its time and date.
#pragma once

#include <cstdint>

#include "listing/report_output.h"
#include "search/find_record.h"

// Big enough for every time and date text that the packed words can hold.
constexpr int ENTRY_TEXT_BUFFER = 10;

// "hh:mm am", the hour taken modulo 12 (midnight and noon show as 00), the
// seconds left out. Returns the buffer.
char* format_entry_time(std::uint16_t packed_time, char buffer[ENTRY_TEXT_BUFFER]);
// "mm/dd/yy" with the year counted from 1900: 80 for 1980, 100 for 2000.
// Returns the buffer.
char* format_entry_date(std::uint16_t packed_date, char buffer[ENTRY_TEXT_BUFFER]);

// Writes the entry's line, line end included, and returns its size in bytes.
std::uint64_t print_entry_line(const FindRecord& record, ReportOutput& out);

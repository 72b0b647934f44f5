// SPDX-License-Identifier: MIT
// The six entries of the DOS original's worked example, and the line each
// one gives in the report.
#pragma once

#include <vector>

#include "tests/record_builder.h"

// Pairs a find record with the exact report line expected for it, newline included, so one table
// can serve as both input and expected output.
struct WorkedEntry {
  FindRecord record;
  const char* line;
};

// The hour is taken modulo 12, so 0 and 12 both print as 00 and 13 as 01. The year is printed less
// 1900, so 2000 gives 100 and makes that line one character longer. Attribute 0x21 sets the first
// and last flags, and 0x27 all four.
inline std::vector<WorkedEntry> worked_example() {
  return {
      {make_record("LETTER.TXT", 47845, 9, 41, 6, 1992, 5, 20, 0x20),
       "  LETTER.TXT        47845    09:41 am   05/20/92   File         N   N   N   Y\n"},
      {make_record("HIDDEN.SYS", 33430, 5, 0, 0, 1991, 4, 9, 0x27),
       "  HIDDEN.SYS        33430    05:00 am   04/09/91   File         Y   Y   Y   Y\n"},
      {make_record("TOOLS", 0, 13, 45, 22, 1992, 3, 14, 0x10),
       "  TOOLS                 0    01:45 pm   03/14/92   Directory    N   N   N   N\n"},
      {make_record("WORKDISK", 0, 12, 30, 0, 1992, 6, 2, 0x08),
       "  WORKDISK              0    00:30 pm   06/02/92   Label        N   N   N   N\n"},
      {make_record("NEWYEAR.TXT", 12, 0, 5, 0, 2000, 1, 1, 0x00),
       "  NEWYEAR.TXT          12    00:05 am   01/01/100   File         N   N   N   N\n"},
      {make_record("BIG.DAT", 123456789, 23, 59, 58, 1992, 11, 30, 0x21),
       "  BIG.DAT        123456789    11:59 pm   11/30/92   File         Y   N   N   Y\n"},
  };
}

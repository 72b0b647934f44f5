// SPDX-License-Identifier: MIT
#include "listing/entry_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/captured_output.h"
#include "tests/record_builder.h"
#include "tests/worked_example.h"

namespace {

// Prints one record into a buffer of the smallest size allowed and copies the line from
// `out.bytes` before anything flushes it, so what is compared is the formatter's own bytes. This
// holds only while the whole line is still in the buffer. The returned string is a copy and
// outlives `captured`. `size` receives what `print_entry_line` returned, for tests that check it
// as well.
std::string line_of(const FindRecord& record, std::uint64_t* size = nullptr) {
  CapturedOutput captured(REPORT_BUFFER_MIN);
  const HostOutput host = captured.host();
  ReportOutput out;
  output_open(out, host);
  const std::uint64_t returned = print_entry_line(record, out);
  if (size) *size = returned;
  return std::string(out.bytes, out.used);
}

// The hour is the top five bits of the word, so it can reach 31. Fields 24 to 31 name no real
// hour, yet they must still give a stable text: 24 leaves 0 on a clock of 12 and counts as pm,
// hence "00:07 pm".
TEST(FormatEntryTime, HoursRunFromZeroToElevenWithAmOrPm) {
  const struct {
    int hour;
    const char* text;
  } cases[] = {{0, "00:07 am"},  {1, "01:07 am"},  {11, "11:07 am"}, {12, "00:07 pm"},
               {13, "01:07 pm"}, {23, "11:07 pm"}, {24, "00:07 pm"}, {31, "07:07 pm"}};
  for (const auto& c : cases) {
    // The low five bits must not change the text, so each hour is tried with them empty, mixed and
    // full.
    for (int seconds_field : {0, 17, 31}) {
      char buffer[ENTRY_TEXT_BUFFER];
      const auto word = static_cast<std::uint16_t>(c.hour << 11 | 7 << 5 | seconds_field);
      EXPECT_EQ(format_entry_time(word, buffer), buffer);
      EXPECT_STREQ(buffer, c.text) << "hour " << c.hour << ", seconds field " << seconds_field;
    }
  }
  char buffer[ENTRY_TEXT_BUFFER];
  // Six bits of minutes hold up to 63, and such a value is printed as it is, neither clamped nor
  // carried into the hour.
  EXPECT_STREQ(format_entry_time(5 << 11 | 63 << 5, buffer), "05:63 am");
  EXPECT_STREQ(format_entry_time(0, buffer), "00:00 am");
}

// The year field counts from 1980, so the text is the field plus 80: 2000 is stored as 20 and
// shows as 100, which widens the text to nine characters. Month 13 and day 0 are shown unchecked.
TEST(FormatEntryDate, MonthDayAndYearsSince1900) {
  const struct {
    int year, month, day;
    const char* text;
  } cases[] = {{1980, 1, 1, "01/01/80"},  {1992, 3, 14, "03/14/92"}, {1999, 12, 31, "12/31/99"},
               {2000, 1, 1, "01/01/100"}, {2025, 7, 4, "07/04/125"}, {2107, 12, 31, "12/31/207"},
               {1992, 13, 0, "13/00/92"}};
  for (const auto& c : cases) {
    char buffer[ENTRY_TEXT_BUFFER];
    const auto word = static_cast<std::uint16_t>((c.year - 1980) << 9 | c.month << 5 | c.day);
    EXPECT_EQ(format_entry_date(word, buffer), buffer);
    EXPECT_STREQ(buffer, c.text);
  }
  char buffer[ENTRY_TEXT_BUFFER];
  EXPECT_STREQ(format_entry_date(0, buffer), "00/00/80");
  // With all bits set the fields are year 127, month 15 and day 31, and 127 + 80 gives 207, the
  // largest year a word can hold.
  EXPECT_STREQ(format_entry_date(0xFFFF, buffer), "15/31/207");
}

// Every word, built from its fields: the texts are the fields' numbers in
// two digits at least, the hour on a clock of 12 and the year counted from
// 1900.
std::string two_digits(int number) {
  // Pads but never cuts: 7 becomes "07", while 63 stays as it is.
  const std::string digits = std::to_string(number);
  return digits.size() < 2 ? "0" + digits : digits;
}

// The nested loops cover all 65536 values of each word: 32 x 64 x 32 for times and 128 x 16 x 32
// for dates. The hours are a written-out table, so the expectation does not repeat the formatter's
// arithmetic. ASSERT stops at the first mismatch instead of reporting thousands.
TEST(FormatEntryTexts, EveryWordFromItsFields) {
  // What a clock of 12 hours shows for hour fields 0 to 31.
  const char* const HOURS[32] = {"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10",
                                 "11", "00", "01", "02", "03", "04", "05", "06", "07", "08", "09",
                                 "10", "11", "00", "01", "02", "03", "04", "05", "06", "07"};
  char buffer[ENTRY_TEXT_BUFFER];
  for (int hour = 0; hour < 32; ++hour) {
    for (int minute = 0; minute < 64; ++minute) {
      for (int seconds_field = 0; seconds_field < 32; ++seconds_field) {
        const auto word = static_cast<std::uint16_t>(hour << 11 | minute << 5 | seconds_field);
        const std::string expected = std::string(HOURS[hour]) + ":" + two_digits(minute) + (hour < 12 ? " am" : " pm");
        ASSERT_STREQ(format_entry_time(word, buffer), expected.c_str()) << hour << ":" << minute;
      }
    }
  }
  for (int year = 1980; year <= 2107; ++year) {
    for (int month = 0; month < 16; ++month) {
      for (int day = 0; day < 32; ++day) {
        const auto word = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
        const std::string expected = two_digits(month) + "/" + two_digits(day) + "/" + std::to_string(year - 1900);
        ASSERT_STREQ(format_entry_date(word, buffer), expected.c_str()) << year << "-" << month << "-" << day;
      }
    }
  }
}

TEST(PrintEntryLine, WorkedExample) {
  for (const WorkedEntry& entry : worked_example()) {
    std::uint64_t size = 0;
    EXPECT_EQ(line_of(entry.record, &size), entry.line);
    EXPECT_EQ(size, record_size(entry.record));
  }
}

// The kind and the flags, by the attribute bits: the directory bit decides
// before the label bit; 0x40 and 0x80 show nowhere.
TEST(PrintEntryLine, KindAndFlagsFollowTheAttributeBits) {
  // The four letters stand for bits 0x01, 0x02, 0x04 and 0x20, in that order. For example, 0x0F
  // has the first three and the label bit, giving "Label" with Y Y Y N, while 0x18 has both kind
  // bits and gives "Directory".
  const struct {
    std::uint8_t attribute;
    const char* kind_and_flags;
  } cases[] = {
      {0x00, "File         N   N   N   N"}, {0x01, "File         Y   N   N   N"}, {0x02, "File         N   Y   N   N"},
      {0x04, "File         N   N   Y   N"}, {0x20, "File         N   N   N   Y"}, {0x08, "Label        N   N   N   N"},
      {0x10, "Directory    N   N   N   N"}, {0x18, "Directory    N   N   N   N"}, {0x0F, "Label        Y   Y   Y   N"},
      {0x3F, "Directory    Y   Y   Y   Y"}, {0xC0, "File         N   N   N   N"}, {0xFF, "Directory    Y   Y   Y   Y"},
      {0x27, "File         Y   Y   Y   Y"},
  };
  for (const auto& c : cases) {
    const std::string line = line_of(make_record("A", 1, 0, 0, 0, 1990, 1, 1, c.attribute));
    EXPECT_EQ(line, std::string("  A                     1    00:00 am   01/01/90   ") + c.kind_and_flags + "\n")
        << "attribute " << int{c.attribute};
  }
}

// Names, sizes that fit a signed 32-bit number, times and dates come out as
// the printf format of the DOS original wrote them; the time and date texts
// are written out here.
TEST(PrintEntryLine, AgreesWithPrintfFormat) {
  const char* names[] = {"A", "LETTER.TXT", "TWELVECHARS1", "x.y"};
  // 99999999 just fills the eight columns of the size; 100000000 is one digit wider and must push
  // the rest of the line right, not lose a digit. The last is the largest value a 32-bit `long`
  // can hold, which keeps the cast for `%8ld` exact.
  const std::uint32_t sizes[] = {0, 7, 99999999, 100000000, 2147483647};
  const struct {
    int hour, minute;
    const char* text;
  } times[] = {
      {0, 0, "00:00 am"}, {9, 41, "09:41 am"}, {12, 5, "00:05 pm"}, {23, 59, "11:59 pm"}, {31, 63, "07:63 pm"}};
  const struct {
    int year, month, day;
    const char* text;
  } dates[] = {{1980, 1, 1, "01/01/80"},
               {1999, 12, 31, "12/31/99"},
               {2000, 1, 1, "01/01/100"},
               {2107, 15, 31, "15/31/207"},
               {1992, 0, 0, "00/00/92"}};
  for (const char* name : names) {
    for (const std::uint32_t size : sizes) {
      for (const auto& time : times) {
        for (const auto& date : dates) {
          // Attribute 0x01 is fixed for all 500 combinations, which is why the expected line below
          // can hard-code "File" and Y N N N.
          const FindRecord record =
              make_record(name, size, time.hour, time.minute, 0, date.year, date.month, date.day, 0x01);
          char expected[160];
          std::snprintf(expected, sizeof expected, "  %-12s   %8ld    %8s   %8s   %-9s    %c   %c   %c   %c\n", name,
                        static_cast<long>(size), time.text, date.text, "File", 'Y', 'N', 'N', 'N');
          ASSERT_EQ(line_of(record), expected) << size << ", " << time.text << ", " << date.text;
        }
      }
    }
  }
}

// Each size has at least ten digits, so the field takes no padding and the columns after it shift.
// Cutting 5 GiB to its lower 32 bits would show 1073741824. The returned size is checked too,
// since a line could be right while the returned number was cut.
TEST(PrintEntryLine, SizesBeyond32BitsAreShownWholeAndUnsigned) {
  const struct {
    std::uint64_t size;
    const char* size_field;
  } cases[] = {
      {0xFFFFFFFFu, "4294967295"},  // all 32 bits set: not -1
      {0x80000000u, "2147483648"},  // not -2147483648
      {5ull << 30, "5368709120"},   // 5 GiB needs the upper half
      {0xFFFFFFFFFFFFFFFFull, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    std::uint64_t size = 0;
    const std::string line = line_of(make_record("BIG.DAT", c.size, 0, 0, 0, 1990, 1, 1, 0x20), &size);
    EXPECT_EQ(line, std::string("  BIG.DAT        ") + c.size_field +
                        "    00:00 am   01/01/90   File         N   N   N   Y\n");
    EXPECT_EQ(size, c.size);
  }
}

}  // namespace

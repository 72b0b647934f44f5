#include "listing/entry_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/captured_output.h"
#include "tests/record_builder.h"
#include "tests/worked_example.h"

namespace {

std::string line_of(const FindRecord& record, std::uint64_t* size = nullptr) {
  CapturedOutput captured(REPORT_BUFFER_MIN);
  const HostOutput host = captured.host();
  ReportOutput out;
  output_open(out, host);
  const std::uint64_t returned = print_entry_line(record, out);
  if (size) *size = returned;
  return std::string(out.bytes, out.used);
}

TEST(FormatEntryTime, HoursRunFromZeroToElevenWithAmOrPm) {
  const struct {
    int hour;
    const char* text;
  } cases[] = {{0, "00:07 am"},  {1, "01:07 am"},  {11, "11:07 am"}, {12, "00:07 pm"},
               {13, "01:07 pm"}, {23, "11:07 pm"}, {24, "00:07 pm"}, {31, "07:07 pm"}};
  for (const auto& c : cases) {
    for (int seconds_field : {0, 17, 31}) {
      char buffer[ENTRY_TEXT_BUFFER];
      const auto word = static_cast<std::uint16_t>(c.hour << 11 | 7 << 5 | seconds_field);
      EXPECT_EQ(format_entry_time(word, buffer), buffer);
      EXPECT_STREQ(buffer, c.text) << "hour " << c.hour << ", seconds field " << seconds_field;
    }
  }
  char buffer[ENTRY_TEXT_BUFFER];
  EXPECT_STREQ(format_entry_time(5 << 11 | 63 << 5, buffer), "05:63 am");
  EXPECT_STREQ(format_entry_time(0, buffer), "00:00 am");
}

TEST(FormatEntryDate, MonthDayAndYearsSince1900) {
  const struct {
    int year, month, day;
    const char* text;
  } cases[] = {{1980, 1, 1, "01/01/80"},   {1992, 3, 14, "03/14/92"},  {1999, 12, 31, "12/31/99"},
               {2000, 1, 1, "01/01/100"},  {2025, 7, 4, "07/04/125"},  {2107, 12, 31, "12/31/207"},
               {1992, 13, 0, "13/00/92"}};
  for (const auto& c : cases) {
    char buffer[ENTRY_TEXT_BUFFER];
    const auto word = static_cast<std::uint16_t>((c.year - 1980) << 9 | c.month << 5 | c.day);
    EXPECT_EQ(format_entry_date(word, buffer), buffer);
    EXPECT_STREQ(buffer, c.text);
  }
  char buffer[ENTRY_TEXT_BUFFER];
  EXPECT_STREQ(format_entry_date(0, buffer), "00/00/80");
  EXPECT_STREQ(format_entry_date(0xFFFF, buffer), "15/31/207");
}

// The texts are those of the printf formats they replace, for every word.
// "%02.2d" is the historical format: the 0 flag is ignored beside a precision.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
TEST(FormatEntryTexts, AgreeWithPrintfForEveryWord) {
  for (unsigned word = 0; word <= 0xFFFF; ++word) {
    char expected[32];
    char buffer[ENTRY_TEXT_BUFFER];
    const unsigned hour = word >> 11;
    std::snprintf(expected, sizeof expected, "%2.2d:%02.2d %cm", hour % 12, word >> 5 & 0x3F, hour > 11 ? 'p' : 'a');
    ASSERT_STREQ(format_entry_time(static_cast<std::uint16_t>(word), buffer), expected) << word;
    std::snprintf(expected, sizeof expected, "%2.2d/%02.2d/%02.2d", word >> 5 & 0x0F, word & 0x1F, (word >> 9) + 80);
    ASSERT_STREQ(format_entry_date(static_cast<std::uint16_t>(word), buffer), expected) << word;
  }
}
#pragma GCC diagnostic pop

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
  const struct {
    std::uint8_t attribute;
    const char* kind_and_flags;
  } cases[] = {
      {0x00, "File         N   N   N   N"},      {0x01, "File         Y   N   N   N"},
      {0x02, "File         N   Y   N   N"},      {0x04, "File         N   N   Y   N"},
      {0x20, "File         N   N   N   Y"},      {0x08, "Label        N   N   N   N"},
      {0x10, "Directory    N   N   N   N"},      {0x18, "Directory    N   N   N   N"},
      {0x0F, "Label        Y   Y   Y   N"},      {0x3F, "Directory    Y   Y   Y   Y"},
      {0xC0, "File         N   N   N   N"},      {0xFF, "Directory    Y   Y   Y   Y"},
      {0x27, "File         Y   Y   Y   Y"},
  };
  for (const auto& c : cases) {
    const std::string line = line_of(make_record("A", 1, 0, 0, 0, 1990, 1, 1, c.attribute));
    EXPECT_EQ(line, std::string("  A                     1    00:00 am   01/01/90   ") + c.kind_and_flags + "\n")
        << "attribute " << int{c.attribute};
  }
}

// Names, sizes that fit a signed 32-bit number, times and dates come out as
// the printf format of the DOS original wrote them.
TEST(PrintEntryLine, AgreesWithPrintfFormat) {
  const char* names[] = {"A", "LETTER.TXT", "TWELVECHARS1", "x.y"};
  const std::uint32_t sizes[] = {0, 7, 99999999, 100000000, 2147483647};
  for (unsigned i = 0; i < 256; ++i) {
    const char* name = names[i % 4];
    const std::uint32_t size = sizes[i % 5];
    FindRecord record = make_record(name, size, i % 32, i % 60, 0, 1980 + i % 128, i % 16, i % 32, 0x01);
    char time_text[ENTRY_TEXT_BUFFER];
    char date_text[ENTRY_TEXT_BUFFER];
    char expected[160];
    std::snprintf(expected, sizeof expected, "  %-12s   %8ld    %8s   %8s   %-9s    %c   %c   %c   %c\n", name,
                  static_cast<long>(size), format_entry_time(record.packed_time, time_text),
                  format_entry_date(record.packed_date, date_text), "File", 'Y', 'N', 'N', 'N');
    ASSERT_EQ(line_of(record), expected) << "case " << i;
  }
}

TEST(PrintEntryLine, SizesBeyond32BitsAreShownWholeAndUnsigned) {
  const struct {
    std::uint64_t size;
    const char* size_field;
  } cases[] = {
      {0xFFFFFFFFu, "4294967295"},                 // all 32 bits set: not -1
      {0x80000000u, "2147483648"},                 // not -2147483648
      {5ull << 30, "5368709120"},                  // 5 GiB needs the upper half
      {0xFFFFFFFFFFFFFFFFull, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    std::uint64_t size = 0;
    const std::string line = line_of(make_record("BIG.DAT", c.size, 0, 0, 0, 1990, 1, 1, 0x20), &size);
    EXPECT_EQ(line, std::string("  BIG.DAT        ") + c.size_field + "    00:00 am   01/01/90   File         N   N   N   Y\n");
    EXPECT_EQ(size, c.size);
  }
}

}  // namespace

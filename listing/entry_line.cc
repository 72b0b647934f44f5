// SPDX-License-Identifier: MIT
#include "listing/entry_line.h"

#include <cstring>

#include "listing/entry_name.h"

namespace {

// At least two digits, as "%2.2d" prints a value from 0 to 999.
char* put_two_digits(char* at, unsigned value) {
  if (value >= 100) *at++ = static_cast<char>('0' + value / 100);
  *at++ = static_cast<char>('0' + value / 10 % 10);
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

// The kind texts as "%-9s" prints them.
const char* kind_field(std::uint8_t attribute) {
  if (attribute & ATTR_DIRECTORY) return "Directory";
  if (attribute & ATTR_VOLUME_LABEL) return "Label    ";
  return "File     ";
}

char flag_letter(std::uint8_t attribute, std::uint8_t bit) { return (attribute & bit) ? 'Y' : 'N'; }

}  // namespace

char* format_entry_time(std::uint16_t packed_time, char buffer[ENTRY_TEXT_BUFFER]) {
  const unsigned hour = packed_time >> 11;
  const unsigned minute = packed_time >> 5 & 0x3F;
  char* at = put_two_digits(buffer, hour % 12);
  *at++ = ':';
  at = put_two_digits(at, minute);
  *at++ = ' ';
  *at++ = hour > 11 ? 'p' : 'a';
  *at++ = 'm';
  *at = '\0';
  return buffer;
}

char* format_entry_date(std::uint16_t packed_date, char buffer[ENTRY_TEXT_BUFFER]) {
  char* at = put_two_digits(buffer, packed_date >> 5 & 0x0F);
  *at++ = '/';
  at = put_two_digits(at, packed_date & 0x1F);
  *at++ = '/';
  at = put_two_digits(at, (packed_date >> 9) + 80u);
  *at = '\0';
  return buffer;
}

// Built in place in the output buffer, field by field as the format
// "  %-12s   %8ld    %8s   %8s   %-9s    %c   %c   %c   %c\n" lays them out:
// this runs once for every entry of the directory.
std::uint64_t print_entry_line(const FindRecord& record, ReportOutput& out) {
  char date_text[ENTRY_TEXT_BUFFER];
  char time_text[ENTRY_TEXT_BUFFER];
  format_entry_date(record.packed_date, date_text);
  format_entry_time(record.packed_time, time_text);
  const std::size_t date_length = (record.packed_date >> 9) + 80u >= 100 ? 9 : 8;
  const std::uint8_t attribute = record.attribute;
  const std::uint64_t size = record_size(record);

  output_reserve(out, REPORT_LINE_ROOM);
  char* at = out.bytes + out.used;
  std::memcpy(at, "  ", 2);
  at = put_entry_name(at + 2, record.name, 12);
  std::memcpy(at, "   ", 3);
  at = format_unsigned_right(at + 3, size, 8);
  std::memcpy(at, "    ", 4);
  std::memcpy(at + 4, time_text, 8);  // always 8 characters
  std::memcpy(at + 12, "   ", 3);
  std::memcpy(at + 15, date_text, date_length);
  at += 15 + date_length;
  std::memcpy(at, "   ", 3);
  std::memcpy(at + 3, kind_field(attribute), 9);
  char flags[] = "    N   N   N   N\n";
  flags[4] = flag_letter(attribute, ATTR_READ_ONLY);
  flags[8] = flag_letter(attribute, ATTR_HIDDEN);
  flags[12] = flag_letter(attribute, ATTR_SYSTEM);
  flags[16] = flag_letter(attribute, ATTR_ARCHIVE);
  std::memcpy(at + 12, flags, 18);
  out.used = static_cast<std::size_t>(at + 30 - out.bytes);
  return size;
}

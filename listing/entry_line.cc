#include "listing/entry_line.h"

#include "listing/entry_name.h"

namespace {

// At least two digits, as "%2.2d" prints a value from 0 to 999.
char* put_two_digits(char* at, unsigned value) {
  if (value >= 100) *at++ = static_cast<char>('0' + value / 100);
  *at++ = static_cast<char>('0' + value / 10 % 10);
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

const char* kind_text(std::uint8_t attribute) {
  if (attribute & ATTR_DIRECTORY) return "Directory";
  if (attribute & ATTR_VOLUME_LABEL) return "Label";
  return "File";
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

std::uint64_t print_entry_line(const FindRecord& record, ReportOutput& out) {
  char date_text[ENTRY_TEXT_BUFFER];
  char time_text[ENTRY_TEXT_BUFFER];
  format_entry_date(record.packed_date, date_text);
  format_entry_time(record.packed_time, time_text);
  const std::uint8_t attribute = record.attribute;
  const std::uint64_t size = record_size(record);

  output_reserve(out, REPORT_LINE_ROOM);
  put_blanks(out, 2);
  put_entry_name(out, record.name, 12);
  put_blanks(out, 3);
  put_unsigned_right(out, size, 8);
  put_blanks(out, 4);
  put_right(out, time_text, 8);
  put_blanks(out, 3);
  put_right(out, date_text, 8);
  put_blanks(out, 3);
  put_left(out, kind_text(attribute), 9);
  put_blanks(out, 4);
  put_char(out, flag_letter(attribute, ATTR_READ_ONLY));
  put_blanks(out, 3);
  put_char(out, flag_letter(attribute, ATTR_HIDDEN));
  put_blanks(out, 3);
  put_char(out, flag_letter(attribute, ATTR_SYSTEM));
  put_blanks(out, 3);
  put_char(out, flag_letter(attribute, ATTR_ARCHIVE));
  put_char(out, '\n');
  return size;
}

#include "listing/report_output.h"

#include <cerrno>
#include <cstring>

void output_open(ReportOutput& out, std::FILE* stream) {
  out.stream = stream;
  out.write_error = 0;
  out.used = 0;
}

void output_flush(ReportOutput& out) {
  if (out.used != 0 && out.write_error == 0) {
    errno = 0;
    if (std::fwrite(out.bytes, 1, out.used, out.stream) != out.used) out.write_error = errno ? errno : EIO;
  }
  out.used = 0;
}

int output_close(ReportOutput& out) {
  output_flush(out);
  errno = 0;
  if (std::fflush(out.stream) != 0 && out.write_error == 0) out.write_error = errno ? errno : EIO;
  if (std::ferror(out.stream) && out.write_error == 0) out.write_error = EIO;
  return out.write_error;
}

void put_left(ReportOutput& out, const char* text, std::size_t width) {
  const std::size_t length = std::strlen(text);
  put_bytes(out, text, length);
  if (length < width) put_blanks(out, width - length);
}

char* format_unsigned_right(char* at, std::uint64_t value, std::size_t width) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[sizeof digits - ++count] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (count < width) {
    std::memset(at, ' ', width - count);
    at += width - count;
  }
  std::memcpy(at, digits + sizeof digits - count, count);
  return at + count;
}

void put_unsigned_right(ReportOutput& out, std::uint64_t value, std::size_t width) {
  out.used = static_cast<std::size_t>(format_unsigned_right(out.bytes + out.used, value, width) - out.bytes);
}

void put_text(ReportOutput& out, const char* text) {
  std::size_t length = std::strlen(text);
  while (length != 0) {
    output_reserve(out, 1);
    const std::size_t room = REPORT_BUFFER_BYTES - out.used;
    const std::size_t part = length < room ? length : room;
    put_bytes(out, text, part);
    text += part;
    length -= part;
  }
}

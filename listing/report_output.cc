// SPDX-License-Identifier: MIT
#include "listing/report_output.h"

// Report text gathers in the host's buffer and goes to the host's writer in blocks. The put
// functions append at the used count; put_text makes its own room, while the padded fields rely on
// an earlier output_reserve. Numbers are built backwards in a scratch array, then copied out
// right-aligned. The first write error is kept, and later flushes discard their text.
void output_open(ReportOutput& out, const HostOutput& host) {
  out.host = &host;
  out.bytes = host.buffer;
  out.capacity = host.buffer_bytes;
  out.used = 0;
  out.line_at_a_time = host.line_at_a_time;
  out.write_error = 0;
}

int output_flush(ReportOutput& out) {
  if (out.used != 0 && out.write_error == 0) {
    out.write_error = out.host->write_report(out.host->context, out.bytes, out.used);
  }
  // Emptied even after a failed write, so output_reserve still yields room for the next line.
  out.used = 0;
  return out.write_error;
}

void put_left(ReportOutput& out, const char* text, std::size_t width) {
  const std::size_t length = std::strlen(text);
  put_bytes(out, text, length);
  if (length < width) put_blanks(out, width - length);
}

char* format_unsigned_right(char* at, std::uint64_t value, std::size_t width) {
  return format_unsigned_right(at, WideCount{0, value}, width);
}

char* format_unsigned_right(char* at, WideCount value, std::size_t width) {
  char digits[39];
  std::size_t count = 0;
  if (value.high == 0) {
    std::uint64_t low = value.low;
    // Runs at least once, so zero prints as 0.
    do {
      digits[sizeof digits - ++count] = static_cast<char>('0' + low % 10);
      low /= 10;
    } while (low != 0);
  } else {
    // Long division by ten over four 32-bit limbs, most significant first:
    // each step divides 64 bits by a small number, which every host can.
    std::uint32_t limbs[4] = {static_cast<std::uint32_t>(value.high >> 32), static_cast<std::uint32_t>(value.high),
                              static_cast<std::uint32_t>(value.low >> 32), static_cast<std::uint32_t>(value.low)};
    bool left;
    do {
      std::uint64_t remainder = 0;
      left = false;
      for (std::uint32_t& limb : limbs) {
        // The remainder is at most 9, so the quotient fits 32 bits; for high 1, low 0 the first
        // pass leaves 6, the last digit of 18446744073709551616.
        const std::uint64_t part = remainder << 32 | limb;
        limb = static_cast<std::uint32_t>(part / 10);
        remainder = part % 10;
        left = left || limb != 0;
      }
      digits[sizeof digits - ++count] = static_cast<char>('0' + remainder);
    } while (left);
  }
  if (count < width) {
    std::memset(at, ' ', width - count);
    at += width - count;
  }
  std::memcpy(at, digits + sizeof digits - count, count);
  return at + count;
}

void put_unsigned_right(ReportOutput& out, WideCount value, std::size_t width) {
  out.used = static_cast<std::size_t>(format_unsigned_right(out.bytes + out.used, value, width) - out.bytes);
}

void put_text(ReportOutput& out, const char* text) {
  std::size_t length = std::strlen(text);
  while (length != 0) {
    // Flushes only when the buffer is full, so there is room for at least one byte and the loop
    // advances.
    output_reserve(out, 1);
    const std::size_t room = out.capacity - out.used;
    const std::size_t part = length < room ? length : room;
    put_bytes(out, text, part);
    text += part;
    length -= part;
  }
}

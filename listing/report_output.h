// SPDX-License-Identifier: MIT
// The report's way to the host: text gathered in the host's buffer and
// written in large blocks, with the few field layouts the report uses, each
// producing exactly what the matching printf conversion would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/host.h"

// Every line of the report fits in this much room.
constexpr std::size_t REPORT_LINE_ROOM = 256;
static_assert(REPORT_LINE_ROOM <= REPORT_BUFFER_MIN, "a line must fit the smallest buffer");

struct ReportOutput {
  const HostOutput* host;
  char* bytes;  // the host's buffer
  std::size_t capacity;
  std::size_t used;
  bool line_at_a_time;
  int write_error;  // the error of the first write that failed; 0 while all went out
};

void output_open(ReportOutput& out, const HostOutput& host);
// Writes what the buffer holds; after a failure the rest is dropped. Returns
// 0 when everything so far went out, else the error of the first failure.
int output_flush(ReportOutput& out);

// Called where a line is complete: flushes when the host wants each line at once.
inline void output_line_done(ReportOutput& out) {
  if (out.line_at_a_time) output_flush(out);
}

// Makes sure that `room` more bytes fit in the buffer without a flush.
inline void output_reserve(ReportOutput& out, std::size_t room) {
  if (out.capacity - out.used < room) output_flush(out);
}

// The put_ functions need the room reserved beforehand.
inline void put_bytes(ReportOutput& out, const char* text, std::size_t length) {
  std::memcpy(out.bytes + out.used, text, length);
  out.used += length;
}
inline void put_blanks(ReportOutput& out, std::size_t count) {
  std::memset(out.bytes + out.used, ' ', count);
  out.used += count;
}

// "%-Ns": never cut, padded with blanks.
void put_left(ReportOutput& out, const char* text, std::size_t width);
// A number of up to 128 bits, in two words.
struct WideCount {
  std::uint64_t high;
  std::uint64_t low;
};

inline void add_to(WideCount& count, std::uint64_t value) {
  count.low += value;
  count.high += count.low < value;  // the carry
}

// "%Nllu": right-aligned decimal, widening when it needs more room.
void put_unsigned_right(ReportOutput& out, WideCount value, std::size_t width);
// The same written at `at`; returns the end of what it wrote: the width, or
// the digits (at most 39) where they need more.
char* format_unsigned_right(char* at, WideCount value, std::size_t width);
char* format_unsigned_right(char* at, std::uint64_t value, std::size_t width);

// Writes any length of text, flushing as often as it takes.
void put_text(ReportOutput& out, const char* text);

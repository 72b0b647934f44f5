// SPDX-License-Identifier: MIT
// The runtime that the listing needs on MS-DOS and nothing more: the memory
// and string functions it calls, and the 64-bit division that g++ calls for
// its totals (there is no 16-bit libgcc).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/dos/wide_division.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t length) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  while (length-- != 0) *out++ = *in++;
  return to;
}

void* memmove(void* to, const void* from, size_t length) {
  auto* out = static_cast<unsigned char*>(to);
  const auto* in = static_cast<const unsigned char*>(from);
  if (out < in) return memcpy(to, from, length);
  while (length-- != 0) out[length] = in[length];
  return to;
}

void* memset(void* to, int value, size_t length) {
  auto* out = static_cast<unsigned char*>(to);
  while (length-- != 0) *out++ = static_cast<unsigned char>(value);
  return to;
}

int memcmp(const void* a, const void* b, size_t length) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < length; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* text, int value, size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(bytes + i);
  }
  return nullptr;
}

size_t strlen(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// The names g++ calls for unsigned 64-bit division.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
  return divide_wide(dividend, divisor, remainder);
}

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) { return divide_wide(dividend, divisor, nullptr); }

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
  uint64_t remainder;
  divide_wide(dividend, divisor, &remainder);
  return remainder;
}

}  // extern "C"

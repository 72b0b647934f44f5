// SPDX-License-Identifier: MIT
// Unsigned 64-bit division from 32-bit operations alone, for a compiler
// that has no runtime of its own to call for it.
#pragma once

#include <cstdint>

// The quotient; the remainder too when `remainder` is not null. A divisor
// of 0 gives a quotient with every bit set and the dividend as remainder.
inline std::uint64_t divide_wide(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t* remainder) {
  std::uint64_t quotient = 0;
  std::uint64_t rest = 0;
  if (divisor == 0) {
    if (remainder != nullptr) *remainder = dividend;
    return ~std::uint64_t{0};
  }
  // Shift and subtract, a bit at a time: only shifts, compares and
  // subtractions, which 32-bit code does on two words without help.
  for (int bit = 63; bit >= 0; --bit) {
    rest = rest << 1 | (dividend >> bit & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= std::uint64_t{1} << bit;
    }
  }
  if (remainder != nullptr) *remainder = rest;
  return quotient;
}

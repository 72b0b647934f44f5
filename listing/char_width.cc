// SPDX-License-Identifier: MIT
#include "listing/char_width.h"

#include <cstddef>

namespace {

// Finds a character's width by binary search in two tables of ranges, both ends included. The
// search needs ranges in ascending order without overlap. The zero-width table is asked first and
// wins.
struct CodePointRange {
  std::uint32_t first;
  std::uint32_t last;
};

#include "listing/char_width_table.inc"

template <std::size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], std::uint32_t code_point) {
  std::size_t low = 0;
  std::size_t high = N;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (code_point < ranges[middle].first) {
      high = middle;
    } else if (code_point > ranges[middle].last) {
      low = middle + 1;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

int char_columns(std::uint32_t code_point) {
  // Spares common text both searches; combining marks begin at U+0300.
  if (code_point < 0x300) return 1;
  if (in_ranges(ZERO_WIDTH_RANGES, code_point)) return 0;
  if (in_ranges(DOUBLE_WIDTH_RANGES, code_point)) return 2;
  return 1;
}

// SPDX-License-Identifier: MIT
// A DOS program that writes what the text screen shows (80 by 25, at
// B800:0000, characters and attributes in pairs) to standard output, one
// row a line, its trailing blanks left out: what both streams of a program
// looked like on the console, which no redirection can capture.
#include <cstdint>

#include "host/dos/int21.h"

namespace {

constexpr std::uint16_t TEXT_SCREEN = 0xB800;

unsigned char screen_byte(std::uint16_t offset) {
  unsigned char value;
  asm volatile("pushw %%ds\n\tmovw %%dx, %%ds\n\tmovb (%%bx), %%al\n\tpopw %%ds"
               : "=a"(value)
               : "d"(TEXT_SCREEN), "b"(offset));
  return value;
}

}  // namespace

extern "C" int dos_main() {
  char row[80 + 2];
  for (std::uint16_t line = 0; line < 25; ++line) {
    std::uint16_t length = 0;
    for (std::uint16_t column = 0; column < 80; ++column) {
      row[column] = static_cast<char>(screen_byte(static_cast<std::uint16_t>((line * 80 + column) * 2)));
      if (row[column] != ' ') length = static_cast<std::uint16_t>(column + 1);
    }
    row[length] = '\r';
    row[length + 1] = '\n';
    dos_write(1, row, static_cast<std::uint16_t>(length + 2));
  }
  return 0;
}

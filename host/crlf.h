// SPDX-License-Identifier: MIT
// Line feeds as carriage return and line feed, for the hosts whose text
// ends its lines so (DOS and Windows): written once, for bytes and for
// UTF-16 units alike.
#pragma once

#include <cstddef>

// Hands `length` units of `text` to `write_all(units, count)`, which returns
// 0 or an error number, each line feed after a carriage return, in pieces
// through `room`: 0, or the first error.
template <typename Unit, typename WriteAll>
int write_with_crlf(const Unit* text, std::size_t length, Unit* room, std::size_t room_units, WriteAll write_all) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (used + 2 > room_units) {
      const int error = write_all(room, used);
      if (error != 0) return error;
      used = 0;
    }
    if (text[i] == Unit('\n')) room[used++] = Unit('\r');
    room[used++] = text[i];
  }
  return write_all(room, used);
}

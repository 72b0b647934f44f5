// SPDX-License-Identifier: MIT
// The report's text on MS-DOS as pieces that Ctrl-C stops: the piece being
// written when DOS saw the key fails, and no other piece goes out, so that
// the listing stops as after a failed write. Apart from DOS, for its tests.
#pragma once

#include <cstddef>

#include "host/crlf.h"

// The program's own error, past DOS's numbers: Ctrl-C was pressed.
constexpr int INTERRUPTED = 0x100;

// Hands `length` bytes to `write_piece(part, part_length)`, which returns 0
// or an error number, each line feed as CR LF, in pieces through `room`,
// asking `pressed()` before and after each: 0, the first error, or
// INTERRUPTED. Once Ctrl-C is pressed, what the piece in hand met (the
// nothing written of a write that DOS ran again after the key, say) is the
// key's.
template <typename WritePiece, typename Pressed>
int write_until_ctrl_c(const char* bytes, std::size_t length, char* room, std::size_t room_bytes,
                       WritePiece write_piece, Pressed pressed) {
  return write_with_crlf(bytes, length, room, room_bytes, [&](const char* part, std::size_t part_length) {
    if (pressed()) return INTERRUPTED;
    const int error = write_piece(part, part_length);
    return pressed() ? INTERRUPTED : error;
  });
}

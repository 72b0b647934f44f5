// SPDX-License-Identifier: MIT
#include "host/dos/output_dos.h"

#include <cstdint>

#include "host/crlf.h"
#include "host/dos/ctrl_c.h"
#include "host/dos/ctrl_c_pieces.h"
#include "host/dos/int21.h"

namespace {

constexpr int DISK_FULL = 0x27;  // DOS's number for it; function 40h itself reports a short count
constexpr int INVALID_FUNCTION = 1;
constexpr int WRITE_PROTECTED = 0x13;  // DOS's extended errors of a critical error
constexpr int NOT_READY = 0x15;

int write_all(std::uint16_t handle, const char* bytes, std::size_t length) {
  while (length != 0) {
    const std::uint16_t part = length > 0x4000 ? 0x4000 : static_cast<std::uint16_t>(length);
    const Int21Result result = dos_write(handle, bytes, part);
    if (result.failed) return result.ax;
    if (result.ax < part) return DISK_FULL;
    bytes += part;
    length -= part;
  }
  return 0;
}

// The pieces of a text go through a small buffer, each line feed as CR LF.
constexpr std::size_t PIECE_BYTES = 256;

bool is_character_device(std::uint16_t handle) {
  std::uint16_t information;
  return dos_device_information(handle, &information) && (information & 0x80) != 0;
}

// The report stops at Ctrl-C, as a rule inside a line: on the console that
// line is ended, so that what follows (the error line, the prompt) starts a
// line of its own, as after DOS's own "^C" where DOS shows one.
int write_report(void*, const char* bytes, std::size_t length) {
  char piece[PIECE_BYTES];
  const int error = write_until_ctrl_c(
      bytes, length, piece, sizeof piece,
      [](const char* part, std::size_t part_length) { return write_all(1, part, part_length); },
      [] { return dos_ctrl_c_pressed(); });
  if (error == INTERRUPTED && is_character_device(1)) write_all(1, "\r\n", 2);
  return error;
}

// The error lines are written whole, Ctrl-C or not.
int write_errors(void*, const char* bytes, std::size_t length) {
  char piece[PIECE_BYTES];
  return write_with_crlf(bytes, length, piece, sizeof piece,
                         [](const char* part, std::size_t part_length) { return write_all(2, part, part_length); });
}

// A report written to a file may still be in DOS's buffers when the listing
// ends, and a disk that refuses it (write-protected, taken out) is met only
// when they go to the disk: they go there now, and the answer is the close's.
// When the critical error that met them was answered Fail, function 68h's
// own number (FreeDOS gives 6) does not say why: DOS's extended error does.
// The handle is closed too, while the program's critical-error handler is in
// place: where the disk refused them, DOS meets them again as it closes the
// program's files at its end, after DOS has put the shell's handler back,
// and Abort there ends the program with status 0, whatever it told. A DOS
// without function 68h (1, before 3.3) writes them as the handle is closed.
int close_report(void*) {
  if (is_character_device(1)) return 0;
  const Int21Result commit = dos_commit(1);
  const int error = !commit.failed || commit.ax == INVALID_FUNCTION ? 0 : dos_extended_error();
  const Int21Result close = dos_close(1);
  return error != 0 || !close.failed ? error : dos_extended_error();
}

const char* error_text(void*, int error) {
  switch (error) {
    case 5: return "access denied";
    case 6: return "invalid handle";
    case WRITE_PROTECTED: return "write-protected disk";
    case NOT_READY: return "drive not ready";
    case DISK_FULL: return "disk full";
    case INTERRUPTED: return "interrupted by Ctrl-C";
    default: return "write error";
  }
}

}  // namespace

HostOutput dos_output(char* buffer, std::size_t buffer_bytes) {
  return {nullptr,      write_report, write_errors,
          error_text,   close_report, buffer,
          buffer_bytes, false,        is_character_device(1) && is_character_device(2)};
}

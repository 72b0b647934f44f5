// SPDX-License-Identifier: MIT
#include "host/windows/output_windows.h"

#include <windows.h>

#include <cstring>

#include "host/crlf.h"
#include "host/windows/error_text.h"
#include "host/windows/utf16.h"

namespace {

// Sends the listing's report and errors to the standard handles, by a route chosen once for each
// stream. windows_output opens both streams and hands out callbacks that get them back through the
// context pointer. write_stream then takes the console route, which converts to UTF-16 and carries
// a cut sequence over in the stream, or the byte route for anything else. Both routes loop over
// partial writes and return 0 or the Windows error number, which error_text can turn into words.
WindowsStream open_stream(DWORD which) {
  WindowsStream stream = {};
  stream.handle = GetStdHandle(which);
  DWORD mode;
  stream.console =
      stream.handle != INVALID_HANDLE_VALUE && stream.handle != nullptr && GetConsoleMode(stream.handle, &mode) != 0;
  return stream;
}

int write_file_all(HANDLE handle, const char* bytes, std::size_t length) {
  while (length != 0) {
    DWORD written = 0;
    // At most 64 KiB goes out in one call, so the length always fits a DWORD; the loop sends the
    // rest.
    const DWORD part = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
    if (!WriteFile(handle, bytes, part, &written, nullptr)) return static_cast<int>(GetLastError());
    if (written == 0) return ERROR_DISK_FULL;  // nothing taken: trying again would not end
    bytes += written;
    length -= written;
  }
  return 0;
}

// To a file or a pipe: the bytes, each line feed as CR LF.
int write_bytes(WindowsStream& stream, const char* bytes, std::size_t length) {
  char translated[8192];
  return write_with_crlf(bytes, length, translated, sizeof translated, [&](const char* part, std::size_t part_length) {
    return write_file_all(stream.handle, part, part_length);
  });
}

// All of it, through WriteConsoleW.
int write_console_all(HANDLE handle, const char16_t* units, std::size_t length) {
  // The console may take fewer units than offered, so each call goes on from where the last one
  // stopped.
  for (std::size_t at = 0; at < length;) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, units + at, static_cast<DWORD>(length - at), &written, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    if (written == 0) return ERROR_WRITE_FAULT;
    at += written;
  }
  return 0;
}

// To a console: the text in UTF-16, each line feed as CR LF.
int write_console(WindowsStream& stream, const char* bytes, std::size_t length) {
  // Room for a full part of 2048 bytes behind the up to 4 pending ones.
  char utf8[2048 + 4];
  // Twice the units of `converted`, enough even if each one is a line feed that becomes two.
  char16_t wide[2 * (2048 + 4)];
  while (length != 0 || stream.pending_length != 0) {
    std::size_t used = stream.pending_length;
    std::memcpy(utf8, stream.pending, used);
    const std::size_t part = length < 2048 ? length : 2048;
    std::memcpy(utf8 + used, bytes, part);
    used += part;
    bytes += part;
    length -= part;
    std::size_t taken;
    char16_t converted[2048 + 4];
    // An "é" (C3 A9) cut after C3 leaves that byte out of `taken`; it is kept and put before A9 in
    // the next round or write.
    const std::size_t units = utf8_to_utf16(utf8, used, converted, &taken);
    stream.pending_length = used - taken;  // a sequence to be finished by the next write
    std::memcpy(stream.pending, utf8 + taken, stream.pending_length);
    const int error = write_with_crlf(converted, units, wide, sizeof wide / sizeof wide[0],
                                      [&](const char16_t* piece, std::size_t piece_length) {
                                        return write_console_all(stream.handle, piece, piece_length);
                                      });
    if (error != 0) return error;
    if (length == 0) break;  // what is pending waits for the next write
  }
  return 0;
}

int write_stream(WindowsStream& stream, const char* bytes, std::size_t length) {
  return stream.console ? write_console(stream, bytes, length) : write_bytes(stream, bytes, length);
}

int write_report(void* context, const char* bytes, std::size_t length) {
  return write_stream(static_cast<WindowsOutput*>(context)->report, bytes, length);
}

int write_errors(void* context, const char* bytes, std::size_t length) {
  return write_stream(static_cast<WindowsOutput*>(context)->errors, bytes, length);
}

const char* error_text(void* context, int error) {
  char(&message)[256] = static_cast<WindowsOutput*>(context)->message;
  // The 12 bytes are the 11 letters and the closing zero.
  if (windows_error_text(static_cast<DWORD>(error), message) == 0) std::memcpy(message, "write error", 12);
  return message;
}

}  // namespace

// The result points to `streams` and `buffer`, so both must outlive it. The last flag is true only
// when both streams are consoles.
HostOutput windows_output(WindowsOutput& streams, char* buffer, std::size_t buffer_bytes) {
  streams.report = open_stream(STD_OUTPUT_HANDLE);
  streams.errors = open_stream(STD_ERROR_HANDLE);
  return {&streams,
          write_report,
          write_errors,
          error_text,
          nullptr,
          buffer,
          buffer_bytes,
          streams.report.console,
          streams.report.console && streams.errors.console};
}

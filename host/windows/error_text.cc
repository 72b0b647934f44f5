// SPDX-License-Identifier: MIT
#include "host/windows/error_text.h"

#include <windows.h>

#include "host/windows/utf16.h"

// Fetches the message in UTF-16, converts it into the caller's buffer and trims its tail there; a
// failed lookup leaves an empty string.
std::size_t windows_error_text(unsigned long error, char (&text)[256]) {
  wchar_t message[256];
  const DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), message, 256, nullptr);
  // Fewer than 80 units: at most three bytes each, they fit.
  std::size_t length =
      units != 0 && units < 80 ? utf16_to_utf8(reinterpret_cast<const char16_t*>(message), units, text) : 0;
  // The length is tested first, so an empty text never reads before the buffer.
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' || text[length - 1] == '.')) {
    --length;
  }
  // 79 units give at most 237 bytes, which leaves room for the NUL.
  text[length] = '\0';
  return length;
}

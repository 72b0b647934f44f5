// SPDX-License-Identifier: MIT
// The name policy of hosts whose names are bytes of a code page (MS-DOS):
// every byte takes one column; controls (below 0x20, and 0x7F) show as '?'.
#include <cstring>

#include "listing/entry_name.h"

char* put_clean_text(char* at, char* limit, const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length && at != limit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    *at++ = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  return at;
}

char* put_entry_name(char* at, const char* name, std::size_t width) {
  const void* end = std::memchr(name, '\0', 12);
  const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : 12;
  put_clean_text(at, at + length, name, length);
  if (length < width) std::memset(at + length, ' ', width - length);
  return at + (length < width ? width : length);
}

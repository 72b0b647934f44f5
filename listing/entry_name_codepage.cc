// The name policy of hosts whose names are bytes of a code page (MS-DOS):
// every byte takes one column; controls (below 0x20, and 0x7F) show as '?'.
#include <cstring>

#include "listing/entry_name.h"

char* put_entry_name(char* at, const char* name, std::size_t width) {
  const void* end = std::memchr(name, '\0', 12);
  const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : 12;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    at[i] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  if (length < width) std::memset(at + length, ' ', width - length);
  return at + (length < width ? width : length);
}

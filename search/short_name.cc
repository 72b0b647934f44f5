// SPDX-License-Identifier: MIT
#include "search/short_name.h"

#include <cstring>

#include "search/utf8.h"

// Copies a name that fits; otherwise joins stem, `~` and extension, at most 12 bytes before the
// NUL.
void shorten_entry_name(const char* name, std::size_t length, char out[13]) {
  constexpr std::size_t room = 12;
  if (length <= room) {
    std::memcpy(out, name, length);
    out[length] = '\0';
    return;
  }
  std::size_t extension_length = 0;
  for (std::size_t i = length; i-- > 1;) {
    if (name[i] == '.') {
      if (length - i <= 4) extension_length = length - i;
      break;
    }
  }
  // One byte goes to the `~`: with ".txt" the stem gets 12 - 1 - 4 = 7.
  const std::size_t stem_room = room - 1 - extension_length;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  std::size_t stem_length = 0;
  for (;;) {
    const std::size_t next = utf8_character_bytes(bytes + stem_length, length - stem_length);
    // This ends the loop before the name runs out: the name has at least 13 bytes, the stem room
    // at most 11.
    if (stem_length + next > stem_room) break;
    stem_length += next;
  }
  std::memcpy(out, name, stem_length);
  out[stem_length] = '~';
  std::memcpy(out + stem_length + 1, name + length - extension_length, extension_length);
  out[stem_length + 1 + extension_length] = '\0';
}

/*
 * Writes a name of at most 12 bytes, cleaned and padded by display columns rather than bytes.
 * Printable ASCII is copied whole; anything else goes character by character, counting columns for
 * the padding.
 */
#include "listing/entry_name.h"

#include <cstdint>
#include <cstring>

#include "listing/char_width.h"
#include "search/utf8.h"

char* put_entry_name(char* at, const char* name, std::size_t width) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  // A name that fills all 12 bytes may have no terminator.
  const void* end = std::memchr(name, '\0', 12);
  const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : 12;
  bool plain = true;
  for (std::size_t i = 0; i < length; ++i) plain = plain && bytes[i] >= 0x20 && bytes[i] < 0x7F;
  if (plain) {  // most names: one column a byte
    std::memcpy(at, name, length);
    if (length < width) std::memset(at + length, ' ', width - length);
    return at + (length < width ? width : length);
  }
  std::size_t columns = 0;
  for (std::size_t i = 0; i < length;) {
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x7F) {
      *at++ = static_cast<char>(c);
      ++columns;
      ++i;
      continue;
    }
    std::uint32_t code_point;
    const std::size_t sequence = utf8_sequence_length(bytes + i, length - i, &code_point);
    // The length is tested first, as code_point may be unset after a failed decode.
    if (sequence < 2 || code_point <= 0x9F) {
      *at++ = '?';
      ++columns;
      i += sequence < 2 ? 1 : sequence;
      continue;
    }
    std::memcpy(at, name + i, sequence);
    at += sequence;
    columns += static_cast<std::size_t>(char_columns(code_point));
    i += sequence;
  }
  // Six two-byte combining marks take 12 bytes and no columns, so 12 blanks follow: the 24-byte
  // maximum at width 12.
  if (columns < width) {
    std::memset(at, ' ', width - columns);
    at += width - columns;
  }
  return at;
}

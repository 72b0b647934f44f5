// SPDX-License-Identifier: MIT
// The name policy of hosts whose names are UTF-8 (POSIX, Windows): a name is
// padded by the columns a terminal gives its characters; control characters
// (below 0x20, 0x7F, U+0080 to U+009F), the line and paragraph separators
// (U+2028, U+2029, which split a line for readers that follow Unicode), the
// controls that reorder a line (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069, by which "evil\u202Etxt.exe" would read as a text file)
// each show as one '?', and so does a UTF-16 surrogate in the three bytes
// that a lone one becomes (Windows keeps unpaired surrogates in names and
// arguments) and any other byte that is not part of valid UTF-8.
#include <cstdint>
#include <cstring>

#include "listing/char_width.h"
#include "listing/entry_name.h"
#include "search/utf8.h"

namespace {

bool shown_as_question_mark(std::uint32_t code_point) {
  if (code_point <= 0x9F) return true;  // every other ASCII character is taken before
  if (code_point < 0x61C) return false;
  return code_point == 0x61C || code_point == 0x200E || code_point == 0x200F ||
         (code_point >= 0x2028 && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

// The three bytes ED A0..BF 80..BF: a surrogate, U+D800 to U+DFFF, in the
// form UTF-8 would give it. Not valid UTF-8, but one character all the same.
bool surrogate_at(const unsigned char* bytes, std::size_t available) {
  return available >= 3 && bytes[0] == 0xED && (bytes[1] & 0xE0) == 0xA0 && (bytes[2] & 0xC0) == 0x80;
}

// The cleaning itself, counting the columns of what it writes.
char* clean_characters(char* at, char* limit, const char* text, std::size_t length, std::size_t* columns) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (std::size_t i = 0; i < length && at != limit;) {
    const unsigned char c = bytes[i];
    if (c >= 0x20 && c < 0x7F) {
      *at++ = static_cast<char>(c);
      ++*columns;
      ++i;
      continue;
    }
    std::uint32_t code_point;
    const std::size_t sequence = utf8_sequence_length(bytes + i, length - i, &code_point);
    if (sequence == 0 || shown_as_question_mark(code_point)) {
      *at++ = '?';
      ++*columns;
      i += sequence != 0 ? sequence : surrogate_at(bytes + i, length - i) ? 3 : 1;
      continue;
    }
    if (static_cast<std::size_t>(limit - at) < sequence) break;
    std::memcpy(at, text + i, sequence);
    at += sequence;
    *columns += static_cast<std::size_t>(char_columns(code_point));
    i += sequence;
  }
  return at;
}

}  // namespace

char* put_clean_text(char* at, char* limit, const char* text, std::size_t length) {
  std::size_t columns = 0;
  return clean_characters(at, limit, text, length, &columns);
}

char* put_entry_name(char* at, const char* name, std::size_t width) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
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
  at = clean_characters(at, at + length, name, length, &columns);
  if (columns < width) {
    std::memset(at, ' ', width - columns);
    at += width - columns;
  }
  return at;
}

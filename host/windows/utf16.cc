// SPDX-License-Identifier: MIT
#include "host/windows/utf16.h"

#include <cstdint>

#include "search/utf8.h"

// Converts text both ways in a single pass, into a buffer the caller has sized for the worst case;
// neither direction checks for room. Going to UTF-8, a surrogate pair is joined into one code
// point before it is encoded. Coming back, bytes that utf8_sequence_length rejects are sorted into
// a kept surrogate, an unfinished tail or garbage.
std::size_t utf16_to_utf8(const char16_t* text, std::size_t length, char* out, UnpairedSurrogate unpaired) {
  char* at = out;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      const bool paired = unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
      if (!paired && unpaired == UnpairedSurrogate::shown_as_question_mark) {
        *at++ = '?';
        continue;
      }
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. `++i` uses up the low half,
      // which the loop would otherwise meet again as unpaired.
      if (paired) unit = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00u);
    }
    if (unit < 0x80) {
      *at++ = static_cast<char>(unit);
    } else if (unit < 0x800) {
      *at++ = static_cast<char>(0xC0 | unit >> 6);
      *at++ = static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit < 0x10000) {
      *at++ = static_cast<char>(0xE0 | unit >> 12);
      *at++ = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
      *at++ = static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      *at++ = static_cast<char>(0xF0 | unit >> 18);
      *at++ = static_cast<char>(0x80 | (unit >> 12 & 0x3F));
      *at++ = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
      *at++ = static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return static_cast<std::size_t>(at - out);
}

std::size_t utf8_to_utf16(const char* text, std::size_t length, char16_t* out, std::size_t* taken) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  char16_t* at = out;
  std::size_t i = 0;
  while (i < length) {
    std::uint32_t code_point;
    const std::size_t sequence = utf8_sequence_length(bytes + i, length - i, &code_point);
    // ED A0 80 becomes 0xD000 | 0x20 << 6 | 0 = 0xD800. Left to the garbage case below, it would
    // come out as three U+FFFD.
    if (sequence == 0 && length - i >= 3 && bytes[i] == 0xED && (bytes[i + 1] & 0xE0) == 0xA0 &&
        (bytes[i + 2] & 0xC0) == 0x80) {
      *at++ = static_cast<char16_t>(0xD000 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F));
      i += 3;
      continue;
    }
    if (sequence == 0) {
      // A lead byte whose sequence runs past the end waits for the rest.
      const unsigned char lead = bytes[i];
      const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
      if (wanted > length - i && lead <= 0xF4) {
        bool prefix = true;
        for (std::size_t k = i + 1; k < length; ++k) prefix = prefix && (bytes[k] & 0xC0) == 0x80;
        // E2 82 at the end is left, with `*taken` stopping before E2; E2 41 can never be
        // completed, so it gives U+FFFD and then 'A'.
        if (prefix) break;
      }
      *at++ = 0xFFFD;
      ++i;
      continue;
    }
    if (code_point >= 0x10000) {
      *at++ = static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
      *at++ = static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    } else {
      *at++ = static_cast<char16_t>(code_point);
    }
    i += sequence;
  }
  *taken = i;
  return static_cast<std::size_t>(at - out);
}

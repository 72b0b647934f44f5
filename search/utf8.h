// SPDX-License-Identifier: MIT
// Decoding one UTF-8 character: names are bytes, and wherever the program
// counts characters a valid UTF-8 sequence is one character and any other
// byte is one on its own.
#pragma once

#include <cstddef>
#include <cstdint>

// Length of the valid UTF-8 sequence at text[0], which holds `available`
// bytes, and its code point; 0 when text[0] starts no valid sequence (a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a
// sequence cut short).
inline std::size_t utf8_sequence_length(const unsigned char* text, std::size_t available, std::uint32_t* code_point) {
  if (available == 0) return 0;
  const unsigned char lead = text[0];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  std::size_t length;
  std::uint32_t value;
  std::uint32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (text[i] & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

// Bytes taken by the character at text[0]: its sequence, or the one byte.
inline std::size_t utf8_character_bytes(const unsigned char* text, std::size_t available) {
  std::uint32_t ignored;
  const std::size_t length = utf8_sequence_length(text, available, &ignored);
  return length ? length : 1;
}

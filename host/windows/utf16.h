// UTF-16, the form of Windows' names and arguments, to and from UTF-8, the
// form of the listing's.
#pragma once

#include <cstddef>

// Writes the UTF-8 form of `length` UTF-16 units at `out`, which has room
// for 3 bytes a unit, and returns the bytes written; an unpaired surrogate
// becomes one '?'.
std::size_t utf16_to_utf8(const char16_t* text, std::size_t length, char* out);

// Writes the UTF-16 form of `length` bytes of UTF-8 at `out`, which has room
// for one unit a byte, and returns the units written; a byte that is not
// part of valid UTF-8 becomes U+FFFD. A sequence cut short at the end is
// left out: `*taken` says how many bytes were used.
std::size_t utf8_to_utf16(const char* text, std::size_t length, char16_t* out, std::size_t* taken);

// SPDX-License-Identifier: MIT
// UTF-16, the form of Windows' names and arguments, to and from UTF-8, the
// form of the listing's.
#pragma once

#include <cstddef>

// What becomes of an unpaired surrogate, which UTF-8 cannot hold: one '?'
// in a name to be shown, or its own three bytes (the generalized UTF-8 that
// utf8_to_utf16 reads back) in an argument that must reach the system as
// typed.
enum class UnpairedSurrogate { shown_as_question_mark, kept };

// Writes the UTF-8 form of `length` UTF-16 units at `out`, which has room
// for 3 bytes a unit, and returns the bytes written.
std::size_t utf16_to_utf8(const char16_t* text, std::size_t length, char* out,
                          UnpairedSurrogate unpaired = UnpairedSurrogate::shown_as_question_mark);

// Writes the UTF-16 form of `length` bytes of UTF-8 at `out`, which has room
// for one unit a byte, and returns the units written; the three bytes of a
// surrogate kept by utf16_to_utf8 become that surrogate again, and any other
// byte that is not part of valid UTF-8 becomes U+FFFD. A sequence cut short at the end is
// left out: `*taken` says how many bytes were used.
std::size_t utf8_to_utf16(const char* text, std::size_t length, char16_t* out, std::size_t* taken);

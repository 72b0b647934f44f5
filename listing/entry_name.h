// SPDX-License-Identifier: MIT
// The one way a name reaches the output, in the table and in the error
// lines alike. How a name's bytes are read is the host's name policy: each
// host's source list links one of entry_name_utf8.cc (names are UTF-8) and
// entry_name_codepage.cc (names are bytes of the host's code page).
#pragma once

#include <cstddef>

// Writes the name (at most 12 bytes) at `at`, padded with blanks to `width`
// display columns, and returns the end of what it wrote: at most 24 bytes.
// Control characters and bytes the policy cannot show each come out as one
// '?', so that no name can break its line or send an escape sequence to a
// terminal.
char* put_entry_name(char* at, const char* name, std::size_t width);

// Writes `length` bytes of text of any length (a path, a name, a system's
// message) at `at`, cleaned as put_entry_name cleans a name, unpadded; stops
// before the first character that would pass `limit`, never inside one.
// Returns the end of what it wrote, which is never more than `length` bytes.
char* put_clean_text(char* at, char* limit, const char* text, std::size_t length);

// The one way an entry's name reaches the report. How a name's bytes are
// read is the host's name policy: each host's source list links one of
// entry_name_utf8.cc (names are UTF-8) and entry_name_codepage.cc (names are
// bytes of the host's code page).
#pragma once

#include <cstddef>

// Writes the name (at most 12 bytes) at `at`, padded with blanks to `width`
// display columns, and returns the end of what it wrote: at most 24 bytes.
// Control characters and bytes the policy cannot show each come out as one
// '?', so that no name can break its line or send an escape sequence to a
// terminal.
char* put_entry_name(char* at, const char* name, std::size_t width);

// The one way an entry's name reaches the report.
#pragma once

#include <cstddef>

// Writes the name (at most 12 bytes) at `at`, padded with blanks to `width`
// display columns, and returns the end of what it wrote: at most 24 bytes.
// Control characters (below 0x20, 0x7F, U+0080 to U+009F) and bytes that are
// not part of valid UTF-8 each show as one '?', so that no name can break its
// line or send an escape sequence to a terminal.
char* put_entry_name(char* at, const char* name, std::size_t width);

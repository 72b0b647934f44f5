// SPDX-License-Identifier: MIT
// Fitting a host's entry name into the record's 12 bytes.
#pragma once

#include <cstddef>

// Writes the name, NUL-terminated, into `out`. A name of at most 12 bytes
// stands as it is. A longer one keeps its extension (from its last dot, when
// that dot is not the first byte and the extension takes at most 4 bytes),
// marks the cut with `~` and fills the rest of the room with the start of the
// name, never cutting a UTF-8 character in two:
// "verylongfilename.txt" becomes "verylon~.txt".
void shorten_entry_name(const char* name, std::size_t length, char out[13]);

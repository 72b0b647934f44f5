// The one way an entry's name reaches the report.
#pragma once

#include <cstddef>

#include "listing/report_output.h"

// Writes the name (at most 12 bytes) padded with blanks to `width` display
// columns. Control characters (below 0x20, 0x7F, U+0080 to U+009F) and bytes
// that are not part of valid UTF-8 each show as one '?', so that no name can
// break its line or send an escape sequence to a terminal. Needs 24 bytes of
// room reserved in the buffer.
void put_entry_name(ReportOutput& out, const char* name, std::size_t width);

// SPDX-License-Identifier: MIT
// The system's text for an error number, as the error lines show it.
#pragma once

#include <cstddef>

// The text of `error` in UTF-8, NUL-terminated, without the line end and the
// period that close it: its length, or 0 when the system has no text for it
// of fewer than 80 units.
std::size_t windows_error_text(unsigned long error, char (&text)[256]);

// SPDX-License-Identifier: MIT
// The directory part of a file specification by the rules of DOS and
// Windows: '\' and '/' separate folders, a drive letter and colon may lead.
#pragma once

#include <cstddef>

// How many leading bytes of `text` name a drive ("C:"), its letter one byte
// as on DOS, where each byte of the code page is a character; 0 when none does.
std::size_t dos_drive_length(const char* text);

// How many leading bytes name the directory: everything before the last
// separator, that separator kept for a root ("C:\", "\", "\\" when only
// separators lead), or a drive alone ("C:", and on Windows "\\?\C:"); 0 for
// the current directory. `drive_length` tells a drive by the host's count of
// characters.
std::size_t dos_directory_length(const char* file_spec,
                                 std::size_t (*drive_length)(const char* text) = dos_drive_length);

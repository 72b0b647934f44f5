// SPDX-License-Identifier: MIT
// The directory part of a file specification by the rules of DOS and
// Windows: '\' and '/' separate folders, a drive letter and colon may lead.
#pragma once

#include <cstddef>

// How many leading bytes name the directory: everything before the last
// separator, that separator kept for a root ("C:\", "\"), or a drive alone
// ("C:", and on Windows "\\?\C:"); 0 for the current directory.
std::size_t dos_directory_length(const char* file_spec);

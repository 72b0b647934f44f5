// SPDX-License-Identifier: MIT
// The paths a Windows search is made through: the file specification's
// directory as a full path, and in the "\\?\" form that the path rules leave
// alone, so that the name part is a name in that folder like any other ("NUL"
// or "nul.txt" too, which the rules turn into a device) and no path is cut at
// MAX_PATH.
#pragma once

#include <windows.h>

#include <cstddef>

#include "host/windows/windows_calls.h"

// How many leading bytes of `text` name a drive ("C:", "é:"): a letter of
// one UTF-16 unit, as Windows counts it, which in UTF-8 is one to three bytes
// (a character past U+FFFF is two units and no letter), and a colon; 0 when
// none does.
std::size_t windows_drive_length(const char* text);

// The name part, everything after the directory: after the last separator,
// or after a drive alone ("C:*", "\\?\C:*").
const char* name_part_of(const char* file_spec);

// The name part as Windows takes a final name: trailing blanks go, and in a
// name without wildcards trailing dots too ("LABEL. ." is "LABEL"); "*." keeps
// its dot, which matches names without an extension. "." and ".." stay: they
// name the folder's own entries, as they do on DOS.
std::size_t final_name_length(const char* name_part);

// What a search is made through, each a string of its own.
struct SearchPaths {
  wchar_t* full_directory;  // as GetFullPathNameW gives it ("L:\", "\\server\share\SUB\"): the label's root
  wchar_t* directory;       // in the "\\?\" form ("\\?\L:\", "\\?\UNC\server\share\SUB\"): opened and looked at again
  wchar_t* pattern;         // the directory and the name part: what FindFirstFileExW is given
  // The bytes of the name part in `pattern`: all of them in the "\\?\" form, which is searched as written, else
  // final_name_length's.
  std::size_t name_length;
};

// Fills `paths` for `file_spec` (UTF-8): a directory given in the "\\?\"
// form is taken as it is, any other is made full by GetFullPathNameW, each
// '/' in it a '\' first.
// Returns 0, or the error of GetFullPathNameW or ERROR_NOT_ENOUGH_MEMORY,
// with nothing left to release.
DWORD make_search_paths(const char* file_spec, const WindowsCalls& calls, SearchPaths* paths);

void release_search_paths(SearchPaths* paths);

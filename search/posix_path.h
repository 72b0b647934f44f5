// SPDX-License-Identifier: MIT
// Splitting a file specification into the directory to search and the name
// part to match, the POSIX way.
#pragma once

#include <cstddef>

struct FileSpecParts {
  const char* directory;  // not NUL-terminated; empty means the current directory
  std::size_t directory_length;
  const char* name;  // the rest of the file specification, NUL-terminated
  std::size_t name_length;
};

// The directory is everything before the last '/', a lone leading '/' being
// the root; without a '/' it is the current directory. Backslashes and drive
// letters are ordinary characters.
FileSpecParts split_file_spec(const char* file_spec);
